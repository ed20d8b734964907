// Drags one file onto a window as a file manager does, over the X drag-and-drop protocol: this
// program owns the drag's selection and offers the file as text/uri-list, enters the target at
// its middle, waits for the target to accept, drops, hands the file's address over when the
// target asks for it, and waits for the target to say it has finished.
//   xdnd_drag WINDOW_ID FILE
// Exit status 0 once the target finished accepting the drop; 1 with the reason otherwise.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

int Fail(const char* why) {
  std::fprintf(stderr, "xdnd_drag: %s\n", why);
  return 1;
}

// The window, or its nearest ancestor, that says it takes drops; its protocol version in `version`.
Window AwareWindow(Display* display, Window window, Atom aware, long& version) {
  for (;;) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, aware, 0, 1, False, AnyPropertyType, &type, &format,
                           &count, &after, &data) == Success &&
        data != nullptr && count == 1) {
      version = *reinterpret_cast<long*>(data);
      XFree(data);
      return window;
    }
    if (data) XFree(data);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &n)) return None;
    if (children) XFree(children);
    if (parent == None || parent == root) return None;
    window = parent;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return Fail("usage: xdnd_drag WINDOW_ID FILE");
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return Fail("no display");
  const Window given = static_cast<Window>(std::strtoul(argv[1], nullptr, 0));
  const std::string uri = std::string("file://") + argv[2] + "\r\n";
  const auto atom = [&](const char* name) { return XInternAtom(display, name, False); };
  const Atom aware = atom("XdndAware"), enter = atom("XdndEnter"), position = atom("XdndPosition");
  const Atom status = atom("XdndStatus"), drop = atom("XdndDrop"), leave = atom("XdndLeave");
  const Atom finished = atom("XdndFinished"), selection = atom("XdndSelection");
  const Atom copy = atom("XdndActionCopy"), uriList = atom("text/uri-list");

  long version = 0;
  const Window target = AwareWindow(display, given, aware, version);
  if (target == None) return Fail("the window takes no drops (no XdndAware)");
  if (version > 5) version = 5;
  const Window root = DefaultRootWindow(display);
  const Window source = XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0);
  XSetSelectionOwner(display, selection, source, CurrentTime);
  if (XGetSelectionOwner(display, selection) != source) return Fail("no hold of XdndSelection");

  XWindowAttributes attributes;
  XGetWindowAttributes(display, target, &attributes);
  int x = 0, y = 0;
  Window child = 0;
  XTranslateCoordinates(display, target, root, attributes.width / 2, attributes.height / 2, &x, &y,
                        &child);
  const auto send = [&](Atom type, long l1, long l2, long l3, long l4) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = target;
    e.xclient.message_type = type;
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(source);
    e.xclient.data.l[1] = l1;
    e.xclient.data.l[2] = l2;
    e.xclient.data.l[3] = l3;
    e.xclient.data.l[4] = l4;
    XSendEvent(display, target, False, NoEventMask, &e);
    XFlush(display);
  };
  send(enter, version << 24, static_cast<long>(uriList), None, None);
  send(position, 0, (static_cast<long>(x) << 16) | y, CurrentTime, static_cast<long>(copy));

  enum { Moving, Dropped } stage = Moving;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (std::chrono::steady_clock::now() < deadline) {
    if (!XPending(display)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    XEvent e;
    XNextEvent(display, &e);
    if (e.type == ClientMessage && e.xclient.message_type == status && stage == Moving) {
      if (!(e.xclient.data.l[1] & 1)) {
        send(leave, 0, 0, 0, 0);
        return Fail("the window refused the file");
      }
      send(drop, 0, CurrentTime, 0, 0);
      stage = Dropped;
    } else if (e.type == SelectionRequest) {
      // The target asks for the dragged data: the file's address, if it asks for that type.
      const XSelectionRequestEvent& request = e.xselectionrequest;
      XEvent reply{};
      reply.xselection.type = SelectionNotify;
      reply.xselection.requestor = request.requestor;
      reply.xselection.selection = request.selection;
      reply.xselection.target = request.target;
      reply.xselection.time = request.time;
      reply.xselection.property = None;
      if (request.target == uriList) {
        const Atom property = request.property != None ? request.property : request.target;
        XChangeProperty(display, request.requestor, property, uriList, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(uri.data()),
                        static_cast<int>(uri.size()));
        reply.xselection.property = property;
      }
      XSendEvent(display, request.requestor, False, NoEventMask, &reply);
      XFlush(display);
    } else if (e.type == ClientMessage && e.xclient.message_type == finished) {
      if (version >= 5 && !(e.xclient.data.l[1] & 1)) return Fail("the window did not take it");
      XCloseDisplay(display);
      return 0;
    }
  }
  return Fail(stage == Moving ? "the window never answered the drag"
                              : "the window never finished the drop");
}
