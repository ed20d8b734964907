#include "tool_window.h"

#include <QDateTime>
#include <QDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTreeWidget>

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

// A tree view has no name of its own, not even from the label it is the buddy of.
QTreeWidget* MakeToolList(QWidget* parent, const char* name, const QString& spoken,
                          const QStringList& headers) {
  auto* list = new QTreeWidget(parent);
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
