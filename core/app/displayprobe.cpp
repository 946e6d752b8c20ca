/*
 * Tests whether an X display can be opened and words the message for the user when it cannot.
 * DisplayProblem first rules out an empty DISPLAY, then has ProbeDisplay fork a child that makes
 * the attempt. The parent learns of the child's end through a pipe, and of the outcome through its
 * exit status.
 */
#include "app/displayprobe.h"

#include <X11/Xlib.h>

#include <cerrno>
#include <cstdio>
#include <csignal>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace KELO {

namespace {

const char* const HINT = "Start it from a desktop session, or under a virtual one: xvfb-run -a ./run.sh\n";

pid_t WaitChild(pid_t child, int& status)
{
    // A signal can interrupt the wait before the child has ended, so it is repeated.
    pid_t done;
    do {
        done = waitpid(child, &status, 0);
    } while (done < 0 && errno == EINTR);
    return done;
}

}  // namespace

DisplayProbe ProbeDisplay(const std::string& display, std::chrono::milliseconds timeout)
{
    // The child holds the pipe's write end until it exits: its end of the pipe tells the parent, without
    // polling, when the attempt is over.
    int fds[2];
    if (pipe(fds) != 0) return DisplayProbe::REFUSED;
    const pid_t child = fork();
    if (child < 0) {
        close(fds[0]);
        close(fds[1]);
        return DisplayProbe::REFUSED;
    }
    if (child == 0) {
        close(fds[0]);
        Display* connection = XOpenDisplay(display.c_str());
        // _exit skips the exit handlers and stdio buffers inherited from the parent, which would
        // otherwise run or be flushed twice.
        _exit(connection ? 0 : 1);
    }
    // While the parent held a write end too, the child's exit would not hang up the pipe and each
    // probe would last the full time-out.
    close(fds[1]);

    const auto deadline = std::chrono::steady_clock::now() + timeout;
    bool over = false;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Also keeps a negative time from poll, which would wait without limit.
        if (left.count() <= 0) break;
        pollfd end{fds[0], POLLIN, 0};
        const int ready = poll(&end, 1, static_cast<int>(left.count()));
        // Nothing is ever written: what wakes poll is the hang-up, which it reports without being
        // asked.
        if (ready > 0) {
            over = true;
            break;
        }
        if (ready < 0 && errno != EINTR) break;
    }
    close(fds[0]);
    // The kill must precede the wait, which would otherwise last as long as the stuck attempt.
    if (!over) kill(child, SIGKILL);
    int status = 0;
    if (WaitChild(child, status) != child) return DisplayProbe::REFUSED;
    if (!over) return DisplayProbe::NO_ANSWER;
    // A child ended by a signal has no exit code and counts as refused.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? DisplayProbe::ANSWERS : DisplayProbe::REFUSED;
}

std::string DisplayProblem(const char* display, const char* wayland, std::chrono::milliseconds timeout)
{
    if (!display || !*display) {
        // This build draws through GLX, so on Wayland it needs XWayland's DISPLAY.
        if (wayland && *wayland)
            return std::string("kelo runs on Wayland through XWayland, and DISPLAY is empty (XWayland is not running).\n") +
                   HINT;
        return std::string("kelo needs a graphical display, and none is set (DISPLAY is empty).\n") + HINT;
    }
    switch (ProbeDisplay(display, timeout)) {
    case DisplayProbe::ANSWERS: return {};
    case DisplayProbe::REFUSED:
        return "kelo cannot open the display '" + std::string(display) +
               "': no X server answers there, or it refused the connection.\n" + HINT;
    case DisplayProbe::NO_ANSWER:
    {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%g", static_cast<double>(timeout.count()) / 1000.0);
        return "kelo cannot open the display '" + std::string(display) + "': it did not answer within " + seconds +
               " seconds.\n" + HINT;
    }
    }
    return {};
}

}  // namespace KELO
