#include "tool_window.h"

#include <QAccessible>
#include <QDateTime>
#include <QDialog>
#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QStyle>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <algorithm>
#include <vector>

#include "qt_services.h"

namespace tdv {

// Below a kilobyte Qt writes "1 bytes"; a size is read aloud as it is written.
QString SizeText(std::uint64_t bytes) {
  if (bytes == 1) return QStringLiteral("1 byte");
  if (bytes < 1000) return QStringLiteral("%1 bytes").arg(bytes);
  return QLocale().formattedDataSize(static_cast<qint64>(bytes), 1, QLocale::DataSizeSIFormat);
}

QString TimeText(std::int64_t ms, bool seconds) {
  const QLocale locale;
  QString format = locale.dateTimeFormat(QLocale::ShortFormat);
  if (seconds && !format.contains(u's'))
    format.replace(QStringLiteral("mm"), QStringLiteral("mm:ss"));
  return locale.toString(QDateTime::fromMSecsSinceEpoch(ms), format);
}

bool SecondsNeeded(std::vector<std::int64_t> ms) {
  for (std::int64_t& m : ms) m = m >= 0 ? m / 60000 : (m - 59999) / 60000;
  std::sort(ms.begin(), ms.end());
  return std::adjacent_find(ms.begin(), ms.end()) != ms.end();
}

namespace {

// Each column as wide as its texts where the list's width holds them all; where it does not,
// the widest give way, down to one width that all of them keep, so that no column is pushed out
// of view. A text cut short there shows whole in its cell's tip.
void ShareWidth(QTreeWidget* list) {
  const int columns = list->columnCount();
  QHeaderView* header = list->header();
  // The last column, stretched to the list's edge, tells its own need only when let go.
  header->setStretchLastSection(false);
  std::vector<int> wanted;
  for (int c = 0; c < columns; ++c) {
    list->resizeColumnToContents(c);
    wanted.push_back(header->sectionSize(c));
  }
  const int room = list->viewport()->width();
  int cap = *std::max_element(wanted.begin(), wanted.end());
  auto total = [&](int limit) {
    int sum = 0;
    for (int w : wanted) sum += std::min(w, limit);
    return sum;
  };
  while (cap > 1 && total(cap) > room) --cap;
  for (int c = 0; c < columns; ++c) header->resizeSection(c, std::min(wanted[c], cap));
  header->setStretchLastSection(true);
  const QFontMetrics metrics(list->font());
  // The margins a cell keeps round its text, as the style lays it out.
  const int margins =
      2 * (list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1);
  // A tip changes no row: a window that follows its rows' changes (Import's names) must not
  // take it for one.
  const QSignalBlocker quiet(list);
  for (QTreeWidgetItemIterator it(list); *it; ++it) {
    QTreeWidgetItem* item = *it;
    for (int c = 0; c < columns; ++c) {
      const QString text = item->text(c);
      const QString tip = item->toolTip(c);
      if (!tip.isEmpty() && tip != text) continue;  // the cell's own tip
      // The first column's text is set in by the tree's depth, and any cell's by its tick box.
      int depth = list->rootIsDecorated() ? 1 : 0;
      for (const QTreeWidgetItem* up = item->parent(); up != nullptr; up = up->parent()) ++depth;
      int inset = c == 0 ? list->indentation() * depth : 0;
      if (item->data(c, Qt::CheckStateRole).isValid()) {
        inset += list->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, list) + margins;
      }
      const bool cut = metrics.horizontalAdvance(text) + margins + inset > header->sectionSize(c);
      item->setToolTip(c, cut ? text : QString());
    }
  }
}

// Shares the width anew whenever the list's changes.
class WidthWatch : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Resize) ShareWidth(static_cast<QTreeWidget*>(parent()));
    return QObject::eventFilter(watched, event);
  }
};

}  // namespace

void FitColumns(QTreeWidget* list) {
  ShareWidth(list);
}

void FitRows(QTreeWidget* list, int rows) {
  // A row's height as the list draws it in this font and look; a sample row where none is in.
  int rowHeight = list->topLevelItemCount() > 0 ? list->sizeHintForRow(0) : -1;
  if (rowHeight <= 0) {
    QTreeWidgetItem sample(list, {QStringLiteral("Xg")});
    rowHeight = list->sizeHintForRow(list->indexOfTopLevelItem(&sample));
    list->takeTopLevelItem(list->indexOfTopLevelItem(&sample));
  }
  // Room for a horizontal scroll bar too, which a long name brings, so that it never hides a row.
  const int scrollBar = list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list);
  list->setFixedHeight(list->header()->sizeHint().height() + rows * rowHeight + scrollBar +
                       2 * list->frameWidth());
}

namespace {

// The lists of a Tools window stand side by side, and picking a row in one refills the next.
class ToolList : public QTreeWidget {
 public:
  using QTreeWidget::QTreeWidget;
  std::function<void(QTreeWidgetItem*)> enter;

 protected:
  // Qt tells a screen reader of a new current row as a move of the focus even in a list that
  // does not have it, and the reader follows it away from the list the user walks.
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override {
    if (hasFocus()) {
      QTreeWidget::currentChanged(current, previous);
      return;
    }
    QAbstractItemView::currentChanged(current, previous);
    viewport()->update();  // the whole row shows the current mark
  }
  // A list that gets the focus has a row, and a screen reader reads it at once, not only once an
  // arrow key moves to another; Qt tells the list alone, after this.
  void focusInEvent(QFocusEvent* event) override {
    if (currentItem() == nullptr) {
      for (QTreeWidgetItemIterator it(this, QTreeWidgetItemIterator::Selectable); *it; ++it) {
        setCurrentItem(*it);
        break;
      }
    }
    QTreeWidget::focusInEvent(event);
    QMetaObject::invokeMethod(this, &ToolList::TellCurrentRow, Qt::QueuedConnection);
  }
  void TellCurrentRow() {
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(this);
    if (!hasFocus() || currentItem() == nullptr || list == nullptr || !list->tableInterface()) {
      return;
    }
    // The rows as the screen shows them, every group open.
    int row = 0;
    for (QTreeWidgetItemIterator it(this); *it && *it != currentItem(); ++it) ++row;
    QAccessibleInterface* cell = list->tableInterface()->cellAt(row, 0);
    if (cell == nullptr) return;
    QAccessibleEvent focus(this, QAccessible::Focus);
    focus.setChild(list->indexOfChild(cell));
    QAccessible::updateAccessibility(&focus);
  }
  // A window's default button would take Enter and close the window.
  void keyPressEvent(QKeyEvent* event) override {
    const bool enterKey = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (!enterKey || state() == EditingState) {
      QTreeWidget::keyPressEvent(event);
      if (enterKey) event->accept();
      return;
    }
    event->accept();
    if (enter && currentItem() != nullptr) enter(currentItem());
  }
};

}  // namespace

void OnRowEnter(QTreeWidget* list, std::function<void(QTreeWidgetItem*)> action) {
  static_cast<ToolList*>(list)->enter = std::move(action);
}

// A tree view has no name of its own, not even from the label it is the buddy of.
QTreeWidget* MakeToolList(QWidget* parent, const char* name, const QString& spoken,
                          const QStringList& headers) {
  auto* list = new ToolList(parent);
  list->setObjectName(QString::fromLatin1(name));
  list->setAccessibleName(spoken);
  list->setHeaderLabels(headers);
  list->setRootIsDecorated(false);
  list->setUniformRowHeights(true);
  list->setAllColumnsShowFocus(true);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->header()->setStretchLastSection(true);
  list->header()->setSectionResizeMode(QHeaderView::Interactive);
  list->viewport()->installEventFilter(new WidthWatch(list));
  return list;
}

// The row is a plain layout: a button box would be one more receiver of every click, which a
// screen reader reads as the button steering it, and it chains its buttons' Tab order among
// themselves.
QPushButton* MakeToolButton(QWidget* dialog, QHBoxLayout* row, const char* name,
                            const char* caption) {
  auto* button = new QPushButton(QString::fromLatin1(caption), dialog);
  button->setObjectName(QString::fromLatin1(name));
  button->setAutoDefault(false);
  row->addWidget(button);
  return button;
}

QPushButton* MakeCloseButton(QDialog* dialog, QHBoxLayout* row) {
  row->addStretch();
  auto* close = new QPushButton(QStringLiteral("Close"), dialog);
  close->setObjectName(QStringLiteral("CloseButton"));
  close->setDefault(true);
  row->addWidget(close);
  QObject::connect(close, &QPushButton::clicked, close, [dialog] { dialog->reject(); });
  return close;
}

void ChainTabs(std::initializer_list<QWidget*> order) {
  QWidget* previous = nullptr;
  for (QWidget* w : order) {
    if (previous != nullptr) QWidget::setTabOrder(previous, w);
    previous = w;
  }
}

void DressToolWindow(QDialog* dialog, const char* name, const QString& title) {
  dialog->setObjectName(QString::fromLatin1(name));
  dialog->setWindowTitle(title);
  dialog->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  dialog->setSizeGripEnabled(true);
  dialog->setFont(DesignFont());
  FitToolWindow(dialog, {640, 420});
}

void FitToolWindow(QDialog* dialog, QSize designed) {
  // Qt scales device-independent pixels with the screen: at 200 % a 1920 x 1080 screen holds
  // 960 x 540 of them, less the task bar, and the frame and title bar come on top of the size.
  const QWidget* owner = dialog->parentWidget() != nullptr ? dialog->parentWidget() : dialog;
  if (const QScreen* screen = owner->screen()) {
    designed = designed.boundedTo(screen->availableGeometry().size() - QSize(16, 40));
  }
  dialog->resize(designed);
}

QLabel* MakeToolLabel(QWidget* parent, const QString& text, QWidget* buddy) {
  auto* label = new QLabel(text, parent);
  label->setBuddy(buddy);
  return label;
}

}  // namespace tdv
