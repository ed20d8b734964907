#include "tool_window.h"

#include <QAccessible>
#include <QDateTime>
#include <QDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include "qt_services.h"

namespace tdv {

// Below a kilobyte Qt writes "1 bytes"; a size is read aloud as it is written.
QString SizeText(std::uint64_t bytes) {
  if (bytes == 1) return QStringLiteral("1 byte");
  if (bytes < 1000) return QStringLiteral("%1 bytes").arg(bytes);
  return QLocale().formattedDataSize(static_cast<qint64>(bytes), 1, QLocale::DataSizeSIFormat);
}

QString TimeText(std::int64_t ms) {
  return QLocale().toString(QDateTime::fromMSecsSinceEpoch(ms), QLocale::ShortFormat);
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
  return list;
}

void FitColumns(QTreeWidget* list) {
  for (int c = 0; c + 1 < list->columnCount(); ++c) list->resizeColumnToContents(c);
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
  // In device-independent pixels: Qt scales them with the screen.
  dialog->resize(640, 420);
}

QLabel* MakeToolLabel(QWidget* parent, const QString& text, QWidget* buddy) {
  auto* label = new QLabel(text, parent);
  label->setBuddy(buddy);
  return label;
}

}  // namespace tdv
