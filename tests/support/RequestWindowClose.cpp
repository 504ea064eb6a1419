// Asks an X11 window to close the way a window manager does when the user presses the title bar's
// close button: a WM_DELETE_WINDOW client message. The virtual display the tests run on has no window
// manager, so this stands in for it.
//
//   vexil_request_window_close --prepare     before the program starts
//   vexil_request_window_close <window id>
//
// A program looks up the window manager's atoms when it starts, and only those that exist: a desktop's
// window manager made them long before, a bare virtual display has none. --prepare makes them.
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

int main(int argc, char* argv[])
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s --prepare | <window id>\n", argv[0]);
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
    {
        std::fprintf(stderr, "cannot open the display\n");
        return 1;
    }
    if (std::string_view(argv[1]) == "--prepare")
    {
        for (const char* name : {"WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "_NET_WM_PING"})
            XInternAtom(display, name, False);
        XCloseDisplay(display);
        return 0;
    }

    const auto window = static_cast<Window>(std::strtoul(argv[1], nullptr, 0));
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    const Status sent = XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
    XCloseDisplay(display);
    return sent != 0 ? 0 : 1;
}
