/*
 * Starts a child with fork and execve, its stdout and stderr going to two temporary files, and
 * collects its status with waitpid. Files, unlike pipes, cannot fill up and block the child, and
 * they can be read while it runs. Running, Wait and the destructor share reaped: once it is set,
 * the pid is neither waited for nor killed again, as the system may have given it to another
 * process.
 */
#include "support/process.h"

#include "support/tempdir.h"
#include "support/waituntil.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace KELO::Testing {

Process::Process(const std::string& program, const std::vector<std::string>& arguments,
                 const std::map<std::string, std::string>& environment, const std::string& workDir)
{
    char outTemplate[] = "/tmp/kelo-proc-out-XXXXXX";
    char errTemplate[] = "/tmp/kelo-proc-err-XXXXXX";
    const int outFd = mkstemp(outTemplate);
    const int errFd = mkstemp(errTemplate);
    outPath = outTemplate;
    errPath = errTemplate;

    // Inherited variables that the caller also names are dropped first, so each such name is
    // passed once: an inherited LANG=C with LANG given as de leaves only LANG=de.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        if (!environment.count(name)) env.push_back(entry);
    }
    for (const auto& [name, value] : environment) env.push_back(name + "=" + value);

    pid = fork();
    if (pid == 0) {
        dup2(outFd, 1);
        dup2(errFd, 2);
        // _exit skips the exit handlers and stdio buffers copied from the test process, which
        // would otherwise run or be written twice.
        if (!workDir.empty() && chdir(workDir.c_str()) != 0) _exit(126);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    close(outFd);
    close(errFd);
}

Process::~Process()
{
    if (pid > 0 && !reaped) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    unlink(outPath.c_str());
    unlink(errPath.c_str());
}

bool Process::Running()
{
    if (pid <= 0 || reaped) return false;
    // With WNOHANG waitpid returns 0 while the child runs, and its pid once, when it has ended.
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) reaped = true;
    return !reaped;
}

std::string Process::CurrentErr() const { return ReadFile(errPath); }

ProcessResult Process::Wait(std::chrono::milliseconds timeout)
{
    ProcessResult result;
    // The polling itself reaps a child that ends in time, so only the time-out path needs its own
    // waitpid.
    if (!WaitUntil([this] { return !Running(); }, timeout)) {
        result.timedOut = true;
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        reaped = true;
    }
    if (reaped && !result.timedOut && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    result.out = ReadFile(outPath);
    result.err = ReadFile(errPath);
    return result;
}

ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const std::map<std::string, std::string>& environment, const std::string& workDir,
                         std::chrono::milliseconds timeout)
{
    Process process(program, arguments, environment, workDir);
    return process.Wait(timeout);
}

}  // namespace KELO::Testing
