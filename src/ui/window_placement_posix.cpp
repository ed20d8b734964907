// The Linux window systems keep no placement flags and no minimised or maximised positions: the
// flags are always 0 and the minimised position is the "not set" value -1,-1; the maximised
// position is only remembered, never applied. The normal rectangle is the frame rectangle, as
// on Windows.
//
// Under X11 the frame is the window manager's, and Qt learns its size only some time after the
// window is on the screen, if at all: a window placed by Qt's guess before that lands with its
// inside where its frame should be, and so creeps by the frame's size on every start. The frame
// is taken from the window manager instead (_NET_FRAME_EXTENTS), asked for before the window is
// shown, and the window is placed by its inside.
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>

#include "window_placement_qt.h"
#include "window_storage.h"

namespace tdv {
namespace {

// What the window manager adds on each side, in the window system's pixels.
struct FrameExtents {
  int left = 0;
  int right = 0;
  int top = 0;
  int bottom = 0;
};

template <typename Reply>
using XReply = std::unique_ptr<Reply, decltype(&std::free)>;

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
  const XReply<xcb_intern_atom_reply_t> reply(
      xcb_intern_atom_reply(
          c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(strlen(name)), name), nullptr),
      &std::free);
  return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

XReply<xcb_get_property_reply_t> Property(xcb_connection_t* c, xcb_window_t window, xcb_atom_t name,
                                          xcb_atom_t type, std::uint32_t length) {
  return {xcb_get_property_reply(c, xcb_get_property(c, 0, window, name, type, 0, length), nullptr),
          &std::free};
}

std::optional<FrameExtents> ReadExtents(xcb_connection_t* c, xcb_window_t window, xcb_atom_t name) {
  const auto reply = Property(c, window, name, XCB_ATOM_CARDINAL, 4);
  if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) != 16) {
    return std::nullopt;
  }
  const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
  return FrameExtents{static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2]),
                      static_cast<int>(v[3])};
}

// Whether a window manager runs that answers _NET_REQUEST_FRAME_EXTENTS; without one the
// window gets no frame, or none that can be known before it is shown.
bool AnswersFrameRequests(xcb_connection_t* c, xcb_window_t root, xcb_atom_t request) {
  const auto reply = Property(c, root, Atom(c, "_NET_SUPPORTED"), XCB_ATOM_ATOM, 1024);
  if (!reply || reply->format != 32) return false;
  const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
  const int count = xcb_get_property_value_length(reply.get()) / 4;
  for (int i = 0; i < count; ++i) {
    if (atoms[i] == request) return true;
  }
  return false;
}

xcb_window_t RootOf(xcb_connection_t* c, xcb_window_t window) {
  const XReply<xcb_get_geometry_reply_t> reply(
      xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr), &std::free);
  return reply ? reply->root : xcb_window_t{XCB_WINDOW_NONE};
}

xcb_connection_t* X11() {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  return x11 != nullptr ? x11->connection() : nullptr;
}

// The frame the window has or, before it is shown, will have; nothing while the window manager
// has not told it. Without a window manager there is no frame. A window manager is asked once
// (ask) and given a moment to answer: some set the frame only when they show the window.
std::optional<FrameExtents> Extents(xcb_connection_t* c, QWidget& window, bool ask) {
  const auto id = static_cast<xcb_window_t>(window.winId());
  const xcb_atom_t name = Atom(c, "_NET_FRAME_EXTENTS");
  if (auto known = ReadExtents(c, id, name)) return known;
  const xcb_window_t root = RootOf(c, id);
  if (root == XCB_WINDOW_NONE) return std::nullopt;
  if (!Property(c, root, Atom(c, "_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW, 1)->value_len) {
    return FrameExtents{};
  }
  const xcb_atom_t request = Atom(c, "_NET_REQUEST_FRAME_EXTENTS");
  if (!ask || !AnswersFrameRequests(c, root, request)) return std::nullopt;
  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = id;
  message.type = request;
  xcb_send_event(c, 0, root,
                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&message));
  xcb_flush(c);
  // The answer comes as the property; the window manager serves every client in turn.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(250);
  while (std::chrono::steady_clock::now() < deadline) {
    if (auto answer = ReadExtents(c, id, name)) return answer;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return std::nullopt;
}

// Where the window's inside is on the screen, as the X server has it: Qt's own idea of it can lag
// behind a move by the window manager. Before the window is shown only Qt knows where it goes.
std::optional<ScreenRect> InsideOnScreen(xcb_connection_t* c, QWidget& window) {
  const auto id = static_cast<xcb_window_t>(window.winId());
  const XReply<xcb_get_window_attributes_reply_t> state(
      xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, id), nullptr), &std::free);
  if (!state || state->map_state != XCB_MAP_STATE_VIEWABLE) return std::nullopt;
  const XReply<xcb_get_geometry_reply_t> size(
      xcb_get_geometry_reply(c, xcb_get_geometry(c, id), nullptr), &std::free);
  if (!size) return std::nullopt;
  const XReply<xcb_translate_coordinates_reply_t> corner(
      xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, id, size->root, 0, 0),
                                      nullptr),
      &std::free);
  if (!corner) return std::nullopt;
  return ScreenRect{corner->dst_x, corner->dst_y, corner->dst_x + size->width,
                    corner->dst_y + size->height};
}

ScreenRect Inside(const ScreenRect& frame, const FrameExtents& e) {
  return {frame.left + e.left, frame.top + e.top, frame.right - e.right, frame.bottom - e.bottom};
}

}  // namespace

WindowPlacement QtStoredWindow::Placement() {
  WindowPlacement placement;
  placement.maxPosition = maxPosition_;
  xcb_connection_t* c = X11();
  if (c == nullptr) {
    placement.normal = QtFrameRect(window_);
  } else if (pendingFrame_) {
    placement.normal = *pendingFrame_;
  } else {
    const FrameExtents e =
        Extents(c, window_, !std::exchange(frameAsked_, true)).value_or(FrameExtents{});
    const ScreenRect inside = InsideOnScreen(c, window_).value_or(QtInsideRect(window_));
    placement.normal = {inside.left - e.left, inside.top - e.top, inside.right + e.right,
                        inside.bottom + e.bottom};
  }
  return placement;
}

void QtStoredWindow::SetPlacement(const WindowPlacement& placement) {
  maxPosition_ = placement.maxPosition;
  xcb_connection_t* c = X11();
  if (c == nullptr) {
    SetQtFrameRect(window_, placement.normal);
    return;
  }
  const auto e = Extents(c, window_, !std::exchange(frameAsked_, true));
  pendingFrame_ = e ? std::nullopt : std::optional(placement.normal);
  SetQtInsideRect(window_, Inside(placement.normal, e.value_or(FrameExtents{})));
}

void QtStoredWindow::Shown() {
  xcb_connection_t* c = X11();
  if (c == nullptr || !pendingFrame_) return;
  const ScreenRect frame = *std::exchange(pendingFrame_, std::nullopt);
  if (const auto e = Extents(c, window_, false)) SetQtInsideRect(window_, Inside(frame, *e));
}

ScreenLayout QtStoredWindow::Screens() {
  return QtScreens();
}

ScreenPoint QtStoredWindow::BorderSize() {
  return QtBorderSize(window_);
}

}  // namespace tdv
