#include "page_tabs.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPainter>
#include <QPointer>
#include <QStackedWidget>
#include <QTabBar>
#include <algorithm>
#include <vector>

#include "palette_contrast.h"
#include "style_manager.h"

namespace tdv {
namespace {

// The tab bar marks its current tab while it has the focus, with a ring of the look's focus
// colour inside the tab, clear of the edge and of the accent line the looks draw there; the
// focus ring that other controls get would be cut off by the window's top.
class PageTabBar : public QTabBar {
 public:
  using QTabBar::QTabBar;

 protected:
  void paintEvent(QPaintEvent* event) override {
    QTabBar::paintEvent(event);
    if (!hasFocus() || currentIndex() < 0) return;
    QPainter painter(this);
    const int w = kFocusRingWidth;
    const QRect tab = tabRect(currentIndex()).adjusted(w, w, -w, -w);
    const QColor colour = FocusColour(palette());
    painter.fillRect(QRect(tab.left(), tab.top(), tab.width(), w), colour);
    painter.fillRect(QRect(tab.left(), tab.bottom() - w + 1, tab.width(), w), colour);
    painter.fillRect(QRect(tab.left(), tab.top(), w, tab.height()), colour);
    painter.fillRect(QRect(tab.right() - w + 1, tab.top(), w, tab.height()), colour);
  }
};

// One tab as a screen reader sees it: named by its caption, selectable, selected while it is the
// current one, and picked by its action.
class TabAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
 public:
  TabAccessible(QTabBar* bar, int index) : bar_(bar), index_(index) {}

  bool isValid() const override { return bar_ && index_ < bar_->count(); }
  QObject* object() const override { return nullptr; }
  QWindow* window() const override { return bar_ ? bar_->window()->windowHandle() : nullptr; }
  QAccessibleInterface* parent() const override {
    return QAccessible::queryAccessibleInterface(bar_);
  }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }

  QString text(QAccessible::Text t) const override {
    if (!isValid()) return QString();
    if (t == QAccessible::Name) return QString(bar_->tabText(index_)).remove(u'&');
    if (t == QAccessible::Description) return bar_->tabToolTip(index_);
    return QString();
  }
  void setText(QAccessible::Text, const QString&) override {}
  QRect rect() const override {
    if (!isValid() || !bar_->isVisible()) return QRect();
    const QRect tab = bar_->tabRect(index_);
    return QRect(bar_->mapToGlobal(tab.topLeft()), tab.size());
  }
  QAccessible::Role role() const override { return QAccessible::PageTab; }
  QAccessible::State state() const override {
    QAccessible::State s;
    if (!isValid()) return s;
    const bool current = bar_->currentIndex() == index_;
    s.selectable = true;
    s.selected = current;
    s.focusable = bar_->focusPolicy() != Qt::NoFocus;
    s.focused = current && bar_->hasFocus();
    s.disabled = !bar_->isTabEnabled(index_);
    s.invisible = !bar_->isVisible() || !bar_->isTabVisible(index_);
    return s;
  }
  void* interface_cast(QAccessible::InterfaceType type) override {
    return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                : nullptr;
  }

  QStringList actionNames() const override { return {pressAction()}; }
  void doAction(const QString& action) override {
    if (action == pressAction() && isValid()) bar_->setCurrentIndex(index_);
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

 private:
  QPointer<QTabBar> bar_;
  int index_;
};

// The page control's tab bar: a page tab list whose first children are its tabs, in order, as
// Qt's own selection and focus events number them, then its scroll buttons.
class TabBarAccessible : public QAccessibleWidget {
 public:
  explicit TabBarAccessible(QTabBar* bar) : QAccessibleWidget(bar, QAccessible::PageTabList) {}
  ~TabBarAccessible() override {
    for (QAccessible::Id id : tabs_) QAccessible::deleteAccessibleInterface(id);
  }

  int childCount() const override { return Bar()->count() + QAccessibleWidget::childCount(); }
  QAccessibleInterface* child(int index) const override {
    const int count = Bar()->count();
    if (index < 0) return nullptr;
    if (index >= count) return QAccessibleWidget::child(index - count);
    if (tabs_.size() < static_cast<std::size_t>(count)) tabs_.resize(count, 0);
    QAccessible::Id& id = tabs_[static_cast<std::size_t>(index)];
    if (id == 0) id = QAccessible::registerAccessibleInterface(new TabAccessible(Bar(), index));
    return QAccessible::accessibleInterface(id);
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    if (child->role() == QAccessible::PageTab) {
      for (int i = 0; i < Bar()->count(); ++i) {
        if (this->child(i) == child) return i;
      }
      return -1;
    }
    const int widget = QAccessibleWidget::indexOfChild(child);
    return widget < 0 ? -1 : Bar()->count() + widget;
  }
  QString text(QAccessible::Text t) const override {
    // The list is named by the page it shows, as the tab is.
    if (t == QAccessible::Name && widget()->accessibleName().isEmpty()) {
      return QString(Bar()->tabText(Bar()->currentIndex())).remove(u'&');
    }
    return QAccessibleWidget::text(t);
  }

 private:
  QTabBar* Bar() const { return static_cast<QTabBar*>(widget()); }
  mutable std::vector<QAccessible::Id> tabs_;
};

// The stack that holds the pages is how Qt shows one page at a time; a screen reader would read
// it as a "layered pane", a thing the user never meets. The pages are read as children of the
// page control itself, in the stack's place, and the stack is left out of the tree.
QStackedWidget* PageStack(const QWidget* pageControl) {
  return pageControl->findChild<QStackedWidget*>(QStringLiteral("qt_tabwidget_stackedwidget"),
                                                 Qt::FindDirectChildrenOnly);
}

// The page control whose stack holds the widget, or none.
QWidget* PageControlOf(const QWidget* page) {
  QWidget* stack = page->parentWidget();
  QWidget* tabs = stack ? stack->parentWidget() : nullptr;
  return tabs != nullptr && dynamic_cast<PageTabs*>(tabs) != nullptr && PageStack(tabs) == stack
             ? tabs
             : nullptr;
}

// A page is made with the page control as its parent and moves into the stack when it is added;
// its reading is settled when it is made, as Qt keeps the first one for good.
bool IsPage(const QWidget* widget) {
  auto* tabs = dynamic_cast<PageTabs*>(widget->parentWidget());
  if (tabs != nullptr) return widget != tabs->tabBar() && widget != PageStack(tabs);
  return PageControlOf(widget) != nullptr;
}

class PageControlAccessible : public QAccessibleWidget {
 public:
  explicit PageControlAccessible(QTabWidget* tabs) : QAccessibleWidget(tabs) {}

  int childCount() const override { return static_cast<int>(Children().size()); }
  QAccessibleInterface* child(int index) const override {
    const auto children = Children();
    return index >= 0 && index < static_cast<int>(children.size())
               ? children[static_cast<std::size_t>(index)]
               : nullptr;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    const auto children = Children();
    const auto at = std::find(children.begin(), children.end(), child);
    return at == children.end() ? -1 : static_cast<int>(at - children.begin());
  }

 private:
  std::vector<QAccessibleInterface*> Children() const {
    const QStackedWidget* stack = PageStack(widget());
    std::vector<QAccessibleInterface*> children;
    for (int i = 0; i < QAccessibleWidget::childCount(); ++i) {
      QAccessibleInterface* c = QAccessibleWidget::child(i);
      if (c == nullptr || stack == nullptr || c->object() != stack) {
        children.push_back(c);
        continue;
      }
      for (int page = 0; page < stack->count(); ++page) {
        children.push_back(QAccessible::queryAccessibleInterface(stack->widget(page)));
      }
    }
    return children;
  }
};

// A page, whose parent is read as the page control.
class PageAccessible : public QAccessibleWidget {
 public:
  explicit PageAccessible(QWidget* page) : QAccessibleWidget(page) {}
  QAccessibleInterface* parent() const override {
    QWidget* tabs = PageControlOf(widget());
    return tabs ? QAccessible::queryAccessibleInterface(tabs) : QAccessibleWidget::parent();
  }
};

QAccessibleInterface* Factory(const QString&, QObject* object) {
  if (auto* bar = dynamic_cast<PageTabBar*>(object)) return new TabBarAccessible(bar);
  if (auto* tabs = dynamic_cast<PageTabs*>(object)) return new PageControlAccessible(tabs);
  auto* widget = qobject_cast<QWidget*>(object);
  return widget != nullptr && IsPage(widget) ? new PageAccessible(widget) : nullptr;
}

}  // namespace

PageTabs::PageTabs(QWidget* parent) : QTabWidget(parent) {
  static const bool factory = (QAccessible::installFactory(Factory), true);
  (void)factory;
  auto* bar = new PageTabBar(this);
  bar->setObjectName(QStringLiteral("qt_tabwidget_tabbar"));
  setTabBar(bar);
}

}  // namespace tdv
