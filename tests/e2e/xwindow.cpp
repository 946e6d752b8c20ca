/*
 * Finds another process's window on the X display, waits until it is visible, asks it to close, or
 * checks that it still answers. Each public call opens its own connection, searches the window
 * tree from the default root by title and process id, and closes the connection before returning.
 * Window ids are therefore looked up afresh on every call and none is kept between calls. The
 * error handler is the one thing that outlasts a call, as Xlib holds it for the whole process.
 */
#include "e2e/xwindow.h"
#include "support/waituntil.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <thread>

namespace KELO::Testing {

namespace {
// The display is shared with other tests' programs, whose windows may vanish between listing and
// reading them: such errors are expected, and Xlib's default handler would end the test process.
int IgnoreErrors(Display*, XErrorEvent*) { return 0; }

Display* OpenDisplay()
{
    XSetErrorHandler(IgnoreErrors);
    return XOpenDisplay(nullptr);
}

// Returns -1 when the property is absent, malformed or unreadable, which equals no real process
// id. Passing True looks the atom up without creating it: if nobody has interned it, no window can
// carry the property.
long WindowPid(Display* display, Window window)
{
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", True);
    if (pidAtom == None) return -1;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    long pid = -1;
    if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
            Success &&
        data) {
        // Xlib hands out format 32 items as C longs, even where a long has 64 bits, so the value
        // is read as unsigned long and not as a 32-bit integer.
        if (format == 32 && count == 1) pid = long(*reinterpret_cast<unsigned long*>(data));
        XFree(data);
    }
    return pid;
}

// Searches depth first, testing a window before its children, and returns 0 when nothing matches.
// A window with the right title but another owner does not end the search.
Window FindByTitle(Display* display, Window root, int pid, const std::string& title)
{
    char* name = nullptr;
    if (XFetchName(display, root, &name) && name) {
        const bool match = title == name && WindowPid(display, root) == pid;
        XFree(name);
        if (match) return root;
    }
    Window rootReturn = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    // A window that vanished meanwhile fails here and counts as no match, so the caller goes on
    // with its siblings.
    if (!XQueryTree(display, root, &rootReturn, &parent, &children, &count)) return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && !found; ++i) found = FindByTitle(display, children[i], pid, title);
    if (children) XFree(children);
    return found;
}
}  // namespace

bool WaitForWindow(int pid, const std::string& title, int timeoutMs)
{
    Display* display = OpenDisplay();
    if (!display) return false;
    const bool found = WaitUntil(
        [&] {
            const Window window = FindByTitle(display, DefaultRootWindow(display), pid, title);
            XWindowAttributes attributes;
            // IsViewable also requires every ancestor to be mapped; a window that is mapped inside
            // an unmapped parent keeps the wait going.
            return window && XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
        },
        std::chrono::milliseconds(timeoutMs));
    XCloseDisplay(display);
    return found;
}

bool RequestClose(int pid, const std::string& title)
{
    Display* display = OpenDisplay();
    if (!display) return false;
    const Window window = FindByTitle(display, DefaultRootWindow(display), pid, title);
    if (window) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        // With an empty event mask the server delivers the event to the client that created the
        // window, whatever events it selected.
        XSendEvent(display, window, False, NoEventMask, &event);
        XFlush(display);
    }
    XCloseDisplay(display);
    return window != 0;
}

bool Ping(int pid, const std::string& title, int timeoutMs)
{
    Display* display = OpenDisplay();
    if (!display) return false;
    const Window root = DefaultRootWindow(display);
    const Window window = FindByTitle(display, root, pid, title);
    bool answered = false;
    if (window) {
        // The answer is sent to the root window; without a window manager nobody else listens there.
        XSelectInput(display, root, SubstructureNotifyMask);
        const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
        const Atom ping = XInternAtom(display, "_NET_WM_PING", False);
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = protocols;
        event.xclient.format = 32;
        event.xclient.data.l[0] = long(ping);
        event.xclient.data.l[1] = 4242;   // a time stamp, echoed back
        event.xclient.data.l[2] = long(window);
        XSendEvent(display, window, False, NoEventMask, &event);
        XFlush(display);
        answered = WaitUntil(
            [&] {
                bool replied = false;
                // XPending keeps XNextEvent from blocking, so the timeout holds. Unrelated events
                // from the root are dropped until the matching answer turns up or the queue is
                // empty.
                while (!replied && XPending(display)) {
                    XEvent reply;
                    XNextEvent(display, &reply);
                    replied = reply.type == ClientMessage && reply.xclient.message_type == protocols &&
                              Atom(reply.xclient.data.l[0]) == ping && Window(reply.xclient.data.l[2]) == window;
                }
                return replied;
            },
            std::chrono::milliseconds(timeoutMs));
    }
    XCloseDisplay(display);
    return answered;
}

}  // namespace KELO::Testing
