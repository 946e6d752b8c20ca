/*
 * Locates benchmark input through environment variables, reads a file whole, and takes the
 * process's memory use from Linux's /proc. An unreadable source gives an empty string or 0.
 */
#include "common/modelfile.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace KELO::Bench {

std::string DataFile(const std::string& relative)
{
    const char* folder = std::getenv("KELO_DATA_DIR");
    // A variable set to nothing counts as unset, which keeps the path from starting at the root.
    return std::string(folder && *folder ? folder : KELO_BENCH_DATA_DIR) + "/" + relative;
}

std::string ModelPathFromEnvironment(const char* variable)
{
    const char* path = std::getenv(variable);
    return path ? std::string(path) : std::string();
}

std::string ReadModelFile(const std::string& path)
{
    if (path.empty()) return {};
    std::ifstream file(path, std::ios::binary);
    if (!file) return {};
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return std::move(bytes).str();
}

std::size_t ResidentBytes()
{
    // "VmRSS:     12345 kB"
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) != 0) continue;
        // The number's parse stops at " kB": 12345 becomes 12345 * 1024 = 12641280 bytes.
        return static_cast<std::size_t>(std::strtoull(line.c_str() + 6, nullptr, 10)) * 1024;
    }
    return 0;
}

}  // namespace KELO::Bench
