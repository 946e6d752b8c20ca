#pragma once
// How the process ends when it cannot end normally: at once, without destructors, but never before
// the log has written the records still waiting to be written.

#include <functional>

namespace KELO {

// The process's exit codes. Scripts run from a shell read them: 0 means everything asked for was done.
enum ProcessExitCode : int {
    EXIT_CODE_OK = 0,
    // Not everything asked for was done: an import or export failed or was refused, or was still
    // running when the program was told to end and did not finish within the bound (each is named in
    // the log).
    EXIT_CODE_WORK_FAILED = 2,
    EXIT_CODE_WORK_UNFINISHED = EXIT_CODE_WORK_FAILED,
    // Threads were still running past the shut-down deadline: the process ended under them rather than
    // tear down what they use (each is named in the log).
    EXIT_CODE_THREADS_RUNNING = 3,
};

// Runs the hook (the kernel writes out its queued log records there), flushes standard output and
// error, and ends the process with the code. A second caller waits for the first to end the process.
[[noreturn]] void EndProcess(int exitCode);

// What EndProcess runs first; an empty hook clears it.
void SetProcessEndHook(std::function<void()> hook);
// Runs the hook now, for a way out that ends the process by itself (a fatal log message).
void RunProcessEndHook();
// The check-failure handler (core/base/check.h) the kernel installs: the process-end hook runs before
// the failed check aborts the process.
void RunProcessEndHookOnCheckFailure(const char* message);

}  // namespace KELO
