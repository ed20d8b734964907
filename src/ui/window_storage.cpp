#include "window_storage.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QEvent>
#include <QFileInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <cmath>
#include <exception>
#include <utility>

#include "qt_text.h"

namespace tdv {
namespace {

ScreenRect ToRect(const QRect& r) {
  return {r.x(), r.y(), r.x() + r.width(), r.y() + r.height()};
}

// Qt places windows in pixels that it scales with each screen's pixel ratio; the settings file
// holds the window system's own pixels, as the Windows program writes them at any display
// scaling. A screen's upper-left corner is the same in both; from there on, distances scale by
// the screen's ratio.
//
// Qt gives a screen's size only scaled and rounded, so that at 150 % both 1024 and 1025 device
// pixels are 683; then the even length is taken, as monitors have.
int DeviceLength(int scaled, qreal ratio) {
  const int low = static_cast<int>(std::ceil((scaled - 0.5) * ratio - 1e-9));
  const int nearest = qRound(scaled * ratio);
  if (low < nearest && qRound(low / ratio) == scaled && low % 2 == 0) return low;
  if (nearest % 2 != 0 && qRound((nearest + 1) / ratio) == scaled) return nearest + 1;
  return nearest;
}

QRect DeviceRect(const QScreen& screen) {
  const QRect r = screen.geometry();
  const qreal ratio = screen.devicePixelRatio();
  return {r.topLeft(), QSize(DeviceLength(r.width(), ratio), DeviceLength(r.height(), ratio))};
}

QScreen* ScreenOf(const QWidget& window, const QPoint& logical) {
  if (QScreen* s = QGuiApplication::screenAt(logical)) return s;
  return window.screen();
}

QScreen* DeviceScreenOf(const QWidget& window, const QPoint& device) {
  for (QScreen* s : QGuiApplication::screens()) {
    if (DeviceRect(*s).contains(device)) return s;
  }
  return window.screen();
}

QRect ToDevice(const QRect& logical, const QScreen* screen) {
  if (screen == nullptr) return logical;
  const qreal ratio = screen->devicePixelRatio();
  const QPoint origin = screen->geometry().topLeft();
  const QPointF corner = QPointF(logical.topLeft() - origin) * ratio;
  return {origin + corner.toPoint(), (QSizeF(logical.size()) * ratio).toSize()};
}

QRect FromDevice(const QRect& device, const QScreen* screen) {
  if (screen == nullptr) return device;
  const qreal ratio = screen->devicePixelRatio();
  const QPoint origin = screen->geometry().topLeft();
  const QPointF corner = QPointF(device.topLeft() - origin) / ratio;
  return {origin + corner.toPoint(), (QSizeF(device.size()) / ratio).toSize()};
}

}  // namespace

WindowPlacement QtStoredWindow::Placement() {
  WindowPlacement placement;
  placement.maxPosition = maxPosition_;
  const QRect frame = window_.frameGeometry();
  placement.normal = ToRect(ToDevice(frame, ScreenOf(window_, frame.topLeft())));
  return placement;
}

void QtStoredWindow::SetPlacement(const WindowPlacement& placement) {
  maxPosition_ = placement.maxPosition;
  const ScreenRect& r = placement.normal;
  const QRect device(r.left, r.top, r.width(), r.height());
  const QRect wanted = FromDevice(device, DeviceScreenOf(window_, device.topLeft()));
  const QRect frame = window_.frameGeometry();
  if (frame == wanted) return;
  // A window is moved by its frame's corner and sized by its inside.
  window_.move(wanted.topLeft());
  const QSize inside = wanted.size() - (frame.size() - window_.size());
  if (inside != window_.size()) window_.resize(inside);
}

ScreenLayout QtStoredWindow::Screens() {
  ScreenLayout layout;
  if (const QScreen* primary = QGuiApplication::primaryScreen()) {
    // Qt reports 96 on every scaled screen; the window system's own figure is that times the
    // ratio: 120 at 125 %, 144 at 150 %.
    layout.pixelsPerInch = qRound(primary->logicalDotsPerInch() * primary->devicePixelRatio());
  }
  QRect all;
  for (const QScreen* screen : QGuiApplication::screens()) {
    const QRect device = DeviceRect(*screen);
    all |= device;
    layout.monitors.push_back(ToRect(device));
  }
  layout.virtualScreen = ToRect(all);
  return layout;
}

ScreenPoint QtStoredWindow::BorderSize() {
  if (window_.windowFlags().testFlag(Qt::FramelessWindowHint)) return {0, 0};
  return {1, 1};  // the thin border of a window that cannot be resized
}

QWidget* QtStoredWindow::Component(std::string_view name) const {
  const QString n = Q(name);
  if (window_.objectName() == n) return &window_;
  for (const auto& [known, widget] : found_) {
    if (known == n && widget && widget->objectName() == n) return widget;
  }
  QWidget* widget = window_.findChild<QWidget*>(n);
  if (widget != nullptr) found_.emplace_back(n, widget);
  return widget;
}

StoredWindow::PropertyKind QtStoredWindow::KindOf(std::string_view component,
                                                  std::string_view property) {
  QWidget* w = Component(component);
  if (property == "Items" && qobject_cast<QComboBox*>(w)) return PropertyKind::List;
  if (property == "Caption" && qobject_cast<QGroupBox*>(w)) return PropertyKind::Text;
  return PropertyKind::None;
}

std::string QtStoredWindow::Text(std::string_view component, std::string_view) {
  return Utf8(static_cast<QGroupBox*>(Component(component))->title());
}

void QtStoredWindow::SetText(std::string_view component, std::string_view,
                             const std::string& text) {
  static_cast<QGroupBox*>(Component(component))->setTitle(Q(text));
}

std::vector<std::string> QtStoredWindow::List(std::string_view component, std::string_view) {
  const auto* box = static_cast<QComboBox*>(Component(component));
  std::vector<std::string> list;
  list.reserve(static_cast<std::size_t>(box->count()));
  for (int i = 0; i < box->count(); ++i) list.push_back(Utf8(box->itemText(i)));
  return list;
}

void QtStoredWindow::SetList(std::string_view component, std::string_view,
                             const std::vector<std::string>& list) {
  auto* box = static_cast<QComboBox*>(Component(component));
  QStringList items;
  items.reserve(static_cast<qsizetype>(list.size()));
  for (const std::string& entry : list) items << Q(entry);
  box->clear();
  box->addItems(items);
  // A combo box selects the first entry put into an empty list; a restored list selects none.
  box->setCurrentIndex(-1);
}

void QtStoredWindow::UpdateList(std::string_view component, std::string_view,
                                const std::vector<std::string>& list) {
  auto* box = static_cast<QComboBox*>(Component(component));
  const QString picked = box->currentIndex() < 0 ? QString() : box->currentText();
  QStringList items;
  items.reserve(static_cast<qsizetype>(list.size()));
  for (const std::string& entry : list) items << Q(entry);
  // Signals would tell the page that the user picked something.
  QSignalBlocker quiet(box);
  box->clear();
  box->addItems(items);
  box->setCurrentIndex(
      picked.isEmpty() ? -1 : box->findText(picked, Qt::MatchExactly | Qt::MatchCaseSensitive));
  // Only a selection that went away is news to the page.
  if (!picked.isEmpty() && box->currentIndex() < 0) {
    quiet.unblock();
    emit box->currentIndexChanged(-1);
  }
}

WindowStorage::WindowStorage(QWidget& window, FormStorage::Options options, Platform& platform,
                             DialogService& dialogs, SettingsWriteReport& report)
    : window_(&window),
      dialogs_(dialogs),
      report_(report),
      store_(platform, &report_),
      stored_(window),
      formStorage_(&store_, stored_, options) {
  Run([this] { store_.Reload(); });
  window.installEventFilter(this);
  if (!options.storedProps.empty()) {
    // Another copy's write renames a new file into the folder; a burst of them is read once.
    refreshSoon_ = new QTimer(this);
    refreshSoon_->setSingleShot(true);
    refreshSoon_->setInterval(50);
    connect(refreshSoon_, &QTimer::timeout, this, &WindowStorage::Refresh);
    watcher_ = new QFileSystemWatcher(this);
    connect(watcher_, &QFileSystemWatcher::directoryChanged, refreshSoon_,
            qOverload<>(&QTimer::start));
  }
}

WindowStorage::~WindowStorage() {
  // A window that never appeared still tells what went wrong.
  if (holding_) report_.Release();
  if (window_ && !formStorage_.Saved()) Run([this] { formStorage_.Save(); });
}

void WindowStorage::WindowIsUp() {
  if (!std::exchange(holding_, false)) return;
  if (watchedHandle_) watchedHandle_->removeEventFilter(this);
  watchedHandle_ = nullptr;
  report_.Release();
}

void WindowStorage::SaveNow() {
  Run([this] { formStorage_.SaveNow(); });
}

void WindowStorage::Refresh() {
  // A box or window over this one may hold a place in the list (Compare keeps entries by their
  // index); the window is brought up to date when it is activated again.
  if (refreshHeld_ || !window_ || QApplication::activeModalWidget() != nullptr) return;
  Run([this] { formStorage_.Refresh(); });
  // The folder is made by the first write; a watch on a folder that went is dropped.
  if (watcher_ != nullptr && watcher_->directories().isEmpty() && !store_.FileName().empty()) {
    watcher_->addPath(QFileInfo(Q(store_.FileName())).absolutePath());
  }
}

template <typename Step>
void WindowStorage::Run(Step step) {
  try {
    step();
  } catch (const std::exception& e) {
    dialogs_.Error(e.what());
  } catch (...) {
    dialogs_.Error("An unknown error occurred while the settings were read or saved.");
  }
}

bool WindowStorage::eventFilter(QObject* watched, QEvent* event) {
  if (watched == watchedHandle_) {
    if (event->type() == QEvent::Expose && static_cast<QWindow*>(watched)->isExposed()) {
      // Not from inside the window system's event: a box runs a loop of its own.
      QMetaObject::invokeMethod(this, &WindowStorage::WindowIsUp, Qt::QueuedConnection);
    }
    return false;
  }
  if (watched != window_) return false;
  switch (event->type()) {
    case QEvent::Show:
      // Restored before the window's own show handler sees the stored values.
      if (!shown_ && !event->spontaneous()) {
        shown_ = true;
        // The first show writes the file before the window is on the screen; a failure is told
        // once the window is there to be seen with it.
        if (QWindow* handle = window_->windowHandle()) {
          watchedHandle_ = handle;
          holding_ = true;
          handle->installEventFilter(this);
          report_.Hold();
        }
        Run([this] { formStorage_.FirstShow(); });
        Refresh();
      }
      return false;
    case QEvent::WindowActivate:
      Refresh();
      return false;
    case QEvent::Close: {
      // The window's own handler decides first whether it may close; only then is it saved.
      closing_ = true;
      static_cast<QObject*>(window_.data())->event(event);
      closing_ = false;
      if (event->isAccepted()) Run([this] { formStorage_.Save(); });
      return true;
    }
    case QEvent::Hide:
      // A dialog ended by its buttons is hidden without a close request; that is its close.
      if (!closing_ && !event->spontaneous() && qobject_cast<QDialog*>(window_.data())) {
        Run([this] { formStorage_.Save(); });
      }
      return false;
    default:
      return false;
  }
}

}  // namespace tdv
