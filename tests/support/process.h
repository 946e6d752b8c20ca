#pragma once
// Runs the real program as a child process for end-to-end tests: arguments, extra environment,
// captured output, and a time-out after which the child is killed.

#include <chrono>
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

namespace KELO::Testing {

struct ProcessResult {
    int exitCode = -1;        // -1 when killed by a signal or the time-out
    bool timedOut = false;
    std::string out, err;
};

class Process {
public:
    Process(const std::string& program, const std::vector<std::string>& arguments,
            const std::map<std::string, std::string>& environment, const std::string& workDir);
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    bool Started() const { return pid > 0; }
    pid_t Pid() const { return pid; }
    bool Running();
    // Waits for the exit, killing the child after the time-out.
    ProcessResult Wait(std::chrono::milliseconds timeout);
    // Output written so far (the child keeps running).
    std::string CurrentErr() const;

private:
    pid_t pid = -1;
    std::string outPath, errPath;
    int status = 0;
    bool reaped = false;
};

// Runs to the end in one call.
ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const std::map<std::string, std::string>& environment, const std::string& workDir,
                         std::chrono::milliseconds timeout);

}  // namespace KELO::Testing
