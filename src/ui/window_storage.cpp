#include "window_storage.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QEvent>
#include <QFileInfo>
#include <QGroupBox>
#include <QStringListModel>
#include <QWindow>
#include <exception>
#include <utility>

#include "qt_text.h"

namespace tdv {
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
  if (deferred_ != nullptr) {
    if (property == "Items" && deferred_->DeferredList(component)) return PropertyKind::List;
    if (property == "Caption" && deferred_->DeferredText(component)) return PropertyKind::Text;
  }
  QWidget* w = Component(component);
  if (property == "Items" && qobject_cast<QComboBox*>(w)) return PropertyKind::List;
  if (property == "Caption" && qobject_cast<QGroupBox*>(w)) return PropertyKind::Text;
  return PropertyKind::None;
}

std::string QtStoredWindow::Text(std::string_view component, std::string_view) {
  if (const std::string* text = deferred_ ? deferred_->DeferredText(component) : nullptr) {
    return *text;
  }
  return Utf8(static_cast<QGroupBox*>(Component(component))->title());
}

void QtStoredWindow::SetText(std::string_view component, std::string_view,
                             const std::string& text) {
  if (std::string* own = deferred_ ? deferred_->DeferredText(component) : nullptr) {
    *own = text;
    return;
  }
  static_cast<QGroupBox*>(Component(component))->setTitle(Q(text));
}

namespace {
// A model of plain strings takes a long list in one piece.
void Fill(QComboBox* box, const QStringList& items) {
  if (auto* strings = qobject_cast<QStringListModel*>(box->model())) {
    strings->setStringList(items);
  } else {
    box->clear();
    box->addItems(items);
  }
}
}  // namespace

QtStoredWindow::KnownList& QtStoredWindow::Known(QComboBox* box) {
  std::erase_if(lists_, [](const KnownList& known) { return !known.box; });
  for (KnownList& known : lists_) {
    if (known.box == box) return known;
  }
  auto current = std::make_shared<bool>(false);
  const auto changed = [current] { *current = false; };
  QAbstractItemModel* model = box->model();
  QObject::connect(model, &QAbstractItemModel::rowsInserted, box, changed);
  QObject::connect(model, &QAbstractItemModel::rowsRemoved, box, changed);
  QObject::connect(model, &QAbstractItemModel::rowsMoved, box, changed);
  QObject::connect(model, &QAbstractItemModel::dataChanged, box, changed);
  QObject::connect(model, &QAbstractItemModel::layoutChanged, box, changed);
  QObject::connect(model, &QAbstractItemModel::modelReset, box, changed);
  return lists_.emplace_back(KnownList{box, std::move(current), {}});
}

std::vector<std::string> QtStoredWindow::List(std::string_view component, std::string_view) {
  if (const auto* list = deferred_ ? deferred_->DeferredList(component) : nullptr) return *list;
  auto* box = static_cast<QComboBox*>(Component(component));
  KnownList& known = Known(box);
  if (*known.current) return known.list;
  std::vector<std::string> list;
  list.reserve(static_cast<std::size_t>(box->count()));
  for (int i = 0; i < box->count(); ++i) list.push_back(Utf8(box->itemText(i)));
  known.list = list;
  *known.current = true;
  return list;
}

void QtStoredWindow::SetList(std::string_view component, std::string_view,
                             const std::vector<std::string>& list) {
  if (auto* own = deferred_ ? deferred_->DeferredList(component) : nullptr) {
    *own = list;
    return;
  }
  auto* box = static_cast<QComboBox*>(Component(component));
  QStringList items;
  items.reserve(static_cast<qsizetype>(list.size()));
  for (const std::string& entry : list) items << Q(entry);
  Fill(box, items);
  // A combo box selects the first entry put into an empty list; a restored list selects none.
  box->setCurrentIndex(-1);
  KnownList& known = Known(box);
  known.list = list;
  *known.current = true;
}

void QtStoredWindow::UpdateList(std::string_view component, std::string_view,
                                const std::vector<std::string>& list) {
  // Nothing is picked on a page not made yet.
  if (auto* own = deferred_ ? deferred_->DeferredList(component) : nullptr) {
    *own = list;
    return;
  }
  auto* box = static_cast<QComboBox*>(Component(component));
  const QString picked = box->currentIndex() < 0 ? QString() : box->currentText();
  QStringList items;
  items.reserve(static_cast<qsizetype>(list.size()));
  for (const std::string& entry : list) items << Q(entry);
  // Signals would tell the page that the user picked something.
  QSignalBlocker quiet(box);
  Fill(box, items);
  box->setCurrentIndex(
      picked.isEmpty() ? -1 : box->findText(picked, Qt::MatchExactly | Qt::MatchCaseSensitive));
  KnownList& known = Known(box);
  known.list = list;
  *known.current = true;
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
  stored_.Shown();
  if (watchedHandle_) watchedHandle_->removeEventFilter(this);
  watchedHandle_ = nullptr;
  report_.Release();
}

void WindowStorage::SaveNow() {
  Run([this] { formStorage_.SaveNow(); });
}

void WindowStorage::StopWatching() {
  if (watcher_ != nullptr && !watcher_->directories().isEmpty()) {
    watcher_->removePaths(watcher_->directories());
  }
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
      if (event->isAccepted()) {
        StopWatching();
        Run([this] { formStorage_.Save(); });
      }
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
