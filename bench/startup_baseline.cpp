// The yardstick for the program's start: a plain Qt Widgets program that shows the same window,
// a menu and five tabs with the same controls, and does nothing else. Given a style definition
// file, it first puts that look in force as plainly as Qt allows: the Fusion style, the palette
// and the style sheet.
//   startup_baseline [<file.style>]
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "style_manager.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  if (argc > 1) {
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::ReadOnly)) return 1;
    const auto look = tdv::ParseStyleDefinition(file.readAll());
    if (!look) return 1;
    QApplication::setStyle(QStringLiteral("Fusion"));
    QApplication::setPalette(look->palette);
    app.setStyleSheet(look->styleSheet);
  }
  QMainWindow window;
  window.setWindowTitle(QStringLiteral("Baseline"));
  window.menuBar()->addMenu(QStringLiteral("&File"))->addAction(QStringLiteral("E&xit"));
  window.menuBar()->addMenu(QStringLiteral("&Tools"))->addAction(QStringLiteral("Options"));
  QMenu* help = window.menuBar()->addMenu(QStringLiteral("&Help"));
  help->addAction(QStringLiteral("Check for Updates.."));
  help->addSeparator();
  help->addAction(QStringLiteral("Follow us on Facebook"));
  help->addAction(QStringLiteral("Follow us on Twitter"));
  help->addSeparator();
  help->addAction(QStringLiteral("&Kaleth Help"))->setShortcut(QKeySequence(Qt::Key_F1));
  help->addAction(QStringLiteral("&About"));
  auto* tabs = new QTabWidget(&window);
  for (const char* name : {"Kaleth", "Trennic", "Morvand", "Quilby", "Panodrel"}) {
    auto* page = new QWidget;
    auto* box = new QGroupBox(page);
    auto* layout = new QVBoxLayout(box);
    layout->addWidget(new QLabel(QStringLiteral("Saved Profiles:")));
    layout->addWidget(new QComboBox);
    layout->addWidget(new QLabel(QStringLiteral("Profile Name:")));
    layout->addWidget(new QLineEdit);
    auto* buttons = new QHBoxLayout;
    for (const char* b : {"Load Profile", "Save Profile", "Reset Config", "Delete Profile"}) {
      buttons->addWidget(new QPushButton(QString::fromLatin1(b)));
    }
    layout->addLayout(buttons);
    (new QVBoxLayout(page))->addWidget(box);
    tabs->addTab(page, QString::fromLatin1(name));
  }
  window.setCentralWidget(tabs);
  window.show();
  return QApplication::exec();
}
