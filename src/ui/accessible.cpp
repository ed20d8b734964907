#include "accessible.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QWidget>

namespace tdv {
namespace {

constexpr const char* kNoticeName = "OperationResult";

// An object of the notification role, named by the outcome and shown anew with each one, which
// AT-SPI readers speak as it appears. It has no size and paints nothing, so the window looks and
// is laid out as before.
class ResultNotice : public QWidget {
 public:
  explicit ResultNotice(QWidget* parent) : QWidget(parent) {
    static const bool factory = (QAccessible::installFactory(Factory), true);
    (void)factory;
    setObjectName(QString::fromLatin1(kNoticeName));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(0, 0, 0, 0);
    hide();
  }

  void Tell(const QString& text) {
    hide();
    setAccessibleName(text);
    show();
  }

 private:
  static QAccessibleInterface* Factory(const QString&, QObject* object) {
    auto* notice = dynamic_cast<ResultNotice*>(object);
    return notice ? new QAccessibleWidget(notice, QAccessible::Notification) : nullptr;
  }
};

ResultNotice* NoticeOf(const QWidget* widget, bool make) {
  QWidget* window = widget->window();
  auto* notice = window->findChild<ResultNotice*>(QString::fromLatin1(kNoticeName),
                                                  Qt::FindDirectChildrenOnly);
  // Made on first use, so that a window's start does not pay for it.
  if (notice == nullptr && make) notice = new ResultNotice(window);
  return notice;
}

// The entry shown is the list's value and its text, which is what Orca reads as a combo box's
// value when the list gets the focus; the name stays the list's own.
class ClosedList : public QAccessibleWidget, public QAccessibleTextInterface {
 public:
  explicit ClosedList(QComboBox* list) : QAccessibleWidget(list, QAccessible::ComboBox) {}

  QComboBox* List() const { return static_cast<QComboBox*>(object()); }
  QString Shown() const { return List()->currentIndex() < 0 ? QString() : List()->currentText(); }

  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }
  QString text(QAccessible::Text t) const override {
    return t == QAccessible::Value ? Shown() : QAccessibleWidget::text(t);
  }
  // The entries, as the popup shows them.
  int childCount() const override { return 1; }
  QAccessibleInterface* child(int index) const override {
    return index == 0 ? QAccessible::queryAccessibleInterface(List()->view()) : nullptr;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    return child != nullptr && child->object() == List()->view() ? 0 : -1;
  }
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.expandable = true;
    s.expanded = List()->view()->isVisible();
    return s;
  }
  QStringList actionNames() const override {
    return QStringList{QAccessibleActionInterface::showMenuAction()} +
           QAccessibleWidget::actionNames();
  }
  void doAction(const QString& action) override {
    if (action == QAccessibleActionInterface::showMenuAction() ||
        action == QAccessibleActionInterface::pressAction()) {
      List()->showPopup();
      return;
    }
    QAccessibleWidget::doAction(action);
  }

  // QAccessibleTextInterface: the entry shown, read only.
  void selection(int, int* start, int* end) const override { *start = *end = 0; }
  int selectionCount() const override { return 0; }
  void addSelection(int, int) override {}
  void removeSelection(int) override {}
  void setSelection(int, int, int) override {}
  int cursorPosition() const override { return 0; }
  void setCursorPosition(int) override {}
  QString text(int start, int end) const override { return Shown().mid(start, end - start); }
  int characterCount() const override { return static_cast<int>(Shown().size()); }
  QRect characterRect(int) const override { return QRect(); }
  int offsetAtPoint(const QPoint&) const override { return -1; }
  void scrollToSubstring(int, int) override {}
  QString attributes(int, int* start, int* end) const override {
    *start = 0;
    *end = characterCount();
    return QString();
  }
};

QAccessibleInterface* ListFactory(const QString& className, QObject* object) {
  auto* list = qobject_cast<QComboBox*>(object);
  if (className != QLatin1String("QComboBox") || list == nullptr || list->isEditable()) {
    return nullptr;
  }
  return new ClosedList(list);
}

}  // namespace

void Announce(QWidget* widget, const QString& text) {
  NoticeOf(widget, true)->Tell(text);
}

QString LastAnnouncement(const QWidget* widget) {
  const ResultNotice* notice = NoticeOf(widget, false);
  return notice ? notice->accessibleName() : QString();
}

void InstallListReading() {
  static const bool installed = (QAccessible::installFactory(ListFactory), true);
  (void)installed;
}

}  // namespace tdv
