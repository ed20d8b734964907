// The About window: the program's name and version, the maker's picture and notice, and the links
// to the change log, the software page and the support mail address.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QStringList>

class QFrame;
class QLabel;
class QPushButton;

#include "services.h"
#include "tdv_version.h"

namespace tdv {

// The version text that the update check sends to the update page, from the project's version.
inline constexpr const char* kWholeVersionNumber = TDV_VERSION_SHORT;
inline constexpr const char* kProductNameVersion =
    TDV_PRODUCT_NAME " " TDV_VERSION_SHORT " : Build: Final";

class TDornvaleAboutBox : public QDialog {
  Q_OBJECT

 public:
  explicit TDornvaleAboutBox(ShellService& shell, QWidget* parent = nullptr);

  QLabel* wholeversionnumber;
  QPushButton* OKButton;
  QFrame* Panel1;
  QLabel* Image1;
  QFrame* Panel2;
  QLabel* ProductNameVersion;
  QLabel* NoticeLabel;
  QLabel* Label1;
  QLabel* Comments1;
  QLabel* WebsiteLink;
  QLabel* EmailLink;

 public slots:
  void ProductNameVersionDblClick();
  void ProductNameVersionMouseEnter();
  void ProductNameVersionMouseLeave();
  void WebsiteLinkDblClick();
  void WebsiteLinkMouseEnter();
  void WebsiteLinkMouseLeave();
  void EmailLinkDblClick();
  void EmailLinkMouseEnter();
  void EmailLinkMouseLeave();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  ShellService& shell_;
};

// The one About window of the run, empty until first used.
extern QPointer<TDornvaleAboutBox> DornvaleAboutBox;

// The About window, created hidden on first use with the given shell and kept until the
// application ends.
TDornvaleAboutBox* GetAboutBox(ShellService& shell);

// The folder of the running executable, ending with the separator.
QString ExecutableFolder();
// Where the change log is looked for, in this order, each with a trailing separator: beside the
// program (a build, and Windows, where it is nowhere else), then where a Linux installation keeps
// the package's data and its documents.
QStringList ChangeLogFolders();

}  // namespace tdv
