// The main window's page control: one tab per companion, with a focus mark on the current tab
// and tabs that a screen reader reads as selected or not, as they are shown.
#pragma once

#include <QTabWidget>

namespace tdv {

class PageTabs : public QTabWidget {
  Q_OBJECT

 public:
  explicit PageTabs(QWidget* parent = nullptr);
};

}  // namespace tdv
