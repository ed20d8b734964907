// The yardstick for the program's start: a plain Qt Widgets program that shows the same window,
// a menu and five tabs with the same controls, and does nothing else.
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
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
