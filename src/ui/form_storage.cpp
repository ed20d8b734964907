#include "form_storage.h"

#include <QComboBox>
#include <QDialog>
#include <QEvent>
#include <QGroupBox>
#include <QGuiApplication>
#include <QScreen>
#include <exception>

namespace tdv {
namespace {

QString Q(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

ScreenRect ToRect(const QRect& r) {
  return {r.x(), r.y(), r.x() + r.width(), r.y() + r.height()};
}

SettingsWriteReport& ProgramWriteReport() {
  static SettingsWriteReport report(DefaultDialogs());
  return report;
}

}  // namespace

WindowPlacement QtStoredWindow::Placement() {
  WindowPlacement placement;
  placement.maxPosition = maxPosition_;
  placement.normal = ToRect(window_.frameGeometry());
  return placement;
}

void QtStoredWindow::SetPlacement(const WindowPlacement& placement) {
  maxPosition_ = placement.maxPosition;
  const ScreenRect& r = placement.normal;
  const QRect frame = window_.frameGeometry();
  if (ToRect(frame) == r) return;
  // A window is moved by its frame's corner and sized by its inside.
  window_.move(r.left, r.top);
  const QSize inside = QSize(r.width(), r.height()) - (frame.size() - window_.size());
  if (inside != window_.size()) window_.resize(inside);
}

ScreenLayout QtStoredWindow::Screens() {
  ScreenLayout layout;
  if (const QScreen* primary = QGuiApplication::primaryScreen()) {
    layout.pixelsPerInch = qRound(primary->logicalDotsPerInch());
  }
  QRect all;
  for (const QScreen* screen : QGuiApplication::screens()) {
    all |= screen->geometry();
    layout.monitors.push_back(ToRect(screen->geometry()));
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
  return static_cast<QGroupBox*>(Component(component))->title().toStdString();
}

void QtStoredWindow::SetText(std::string_view component, std::string_view,
                             const std::string& text) {
  static_cast<QGroupBox*>(Component(component))->setTitle(QString::fromStdString(text));
}

std::vector<std::string> QtStoredWindow::List(std::string_view component, std::string_view) {
  const auto* box = static_cast<QComboBox*>(Component(component));
  std::vector<std::string> list;
  list.reserve(static_cast<std::size_t>(box->count()));
  for (int i = 0; i < box->count(); ++i) list.push_back(box->itemText(i).toStdString());
  return list;
}

void QtStoredWindow::SetList(std::string_view component, std::string_view,
                             const std::vector<std::string>& list) {
  auto* box = static_cast<QComboBox*>(Component(component));
  QStringList items;
  items.reserve(static_cast<qsizetype>(list.size()));
  for (const std::string& entry : list) items << QString::fromStdString(entry);
  box->clear();
  box->addItems(items);
  // A combo box selects the first entry put into an empty list; a restored list selects none.
  box->setCurrentIndex(-1);
}

WindowStorage::WindowStorage(QWidget& window, FormStorage::Options options, Platform& platform,
                             DialogService& dialogs)
    : window_(&window),
      dialogs_(dialogs),
      ownReport_(&dialogs == &DefaultDialogs() ? std::nullopt
                                               : std::optional<SettingsWriteReport>(dialogs)),
      store_(platform, ownReport_ ? &*ownReport_ : &ProgramWriteReport()),
      stored_(window),
      formStorage_(&store_, stored_, options) {
  Run([this] { store_.Reload(); });
  window.installEventFilter(this);
}

WindowStorage::~WindowStorage() {
  if (window_ && !formStorage_.Saved()) Run([this] { formStorage_.Save(); });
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
  if (watched != window_) return false;
  switch (event->type()) {
    case QEvent::Show:
      // Restored before the window's own show handler sees the stored values.
      if (!shown_ && !event->spontaneous()) {
        shown_ = true;
        Run([this] { formStorage_.FirstShow(); });
      }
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
