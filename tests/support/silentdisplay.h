#pragma once
// Display names for start-up tests: one where no X server runs, and one whose server takes the
// connection and then never answers (a TCP listener that never reads), as a host far away may do.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace KELO::Testing {

// ":<n>" for the first display number from `from` on that has neither a socket nor a lock file.
inline std::string UnusedDisplay(int from = 99)
{
    for (int n = from; n < from + 200; ++n) {
        const std::string number = std::to_string(n);
        if (!std::filesystem::exists("/tmp/.X11-unix/X" + number) && !std::filesystem::exists("/tmp/.X" + number + "-lock"))
            return ":" + number;
    }
    return ":" + std::to_string(from);
}

class SilentDisplay {
public:
    SilentDisplay()
    {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        for (int n = 60; fd >= 0 && n < 400; ++n) {
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(static_cast<std::uint16_t>(6000 + n));
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 && listen(fd, 8) == 0) {
                name = "127.0.0.1:" + std::to_string(n);
                return;
            }
        }
    }
    ~SilentDisplay()
    {
        if (fd >= 0) close(fd);
    }
    SilentDisplay(const SilentDisplay&) = delete;
    SilentDisplay& operator=(const SilentDisplay&) = delete;

    bool Ok() const { return !name.empty(); }
    const std::string& Name() const { return name; }

private:
    int fd = -1;
    std::string name;
};

}  // namespace KELO::Testing
