#include "Options.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QKeyEvent>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <QWindow>

#include "qt_text.h"
#include "style_table.h"

namespace tdv {

TOptionsForm* OptionsForm = nullptr;

namespace {

constexpr int kClientWidth = 299;
constexpr int kClientHeight = 63;
constexpr QRect kComboBoxRect(8, 23, 286, 23);

// The line feed and carriage return put a blank line above the question.
constexpr char kRestartQuestion[] = "\n\rDornvale restart required, close Dornvale now?";

}  // namespace

TOptionsForm::TOptionsForm(OptionsOwner& owner, SettingsWriteReport& writeReport)
    : TOptionsForm(owner, &writeReport) {}

TOptionsForm::TOptionsForm(OptionsOwner& owner) : TOptionsForm(owner, nullptr) {}

TOptionsForm::TOptionsForm(OptionsOwner& owner, SettingsWriteReport* writeReport)
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      StyleGroupBox(new QGroupBox(QStringLiteral("Style"), this)),
      StyleComboBox(new QComboBox(StyleGroupBox)),
      owner_(owner),
      platform_(owner.platform()),
      dialogs_(owner.dialogs()),
      ownReport_(writeReport ? std::nullopt : std::optional<SettingsWriteReport>(dialogs_)),
      storage_(*this, {}, platform_, dialogs_, writeReport ? *writeReport : *ownReport_) {
  OptionsForm = this;
  setObjectName(QStringLiteral("OptionsForm"));
  setWindowTitle(QStringLiteral("Options"));
  setFixedSize(kClientWidth, kClientHeight);
  setFont(DesignFont());

  StyleGroupBox->setObjectName(QStringLiteral("StyleGroupBox"));
  auto* fill = new QVBoxLayout(this);
  fill->setContentsMargins(0, 0, 0, 0);
  fill->addWidget(StyleGroupBox);

  StyleComboBox->setObjectName(QStringLiteral("StyleComboBox"));
  StyleComboBox->setGeometry(kComboBoxRect);
  StyleComboBox->setEditable(false);
  // Named by its frame's title, not by the entry it shows.
  StyleComboBox->setAccessibleName(QStringLiteral("Style"));
  for (const StyleRow& row : kStyleTable) {
    StyleComboBox->addItem(Q(row.name));
  }
  // Every look in view at once, without a scroll.
  StyleComboBox->setMaxVisibleItems(kStyleCount);
  // A combo box selects the first entry put into it; the window's definition selects none.
  StyleComboBox->setCurrentIndex(-1);
  // Only the user's changes count; the program's own selections are made with signals blocked.
  connect(StyleComboBox, &QComboBox::currentIndexChanged, this, &TOptionsForm::StyleComboBoxChange);

  FormCreate();
}

TOptionsForm::~TOptionsForm() {
  if (OptionsForm == this) OptionsForm = nullptr;
}

void TOptionsForm::FormCreate() {
  const QSignalBlocker quiet(StyleComboBox);
  if (StyleComboBox->currentIndex() == -1) StyleComboBox->setCurrentIndex(0);
  // Without a settings file no look is asked for at all: the system's own stays.
  const std::string& file = AppIniFileStorage1().FileName();
  if (!file.empty() && platform_.FileExists(file)) {
    ReadStyleIndex(AppIniFileStorage1(), kStyleIndexKey.section);
  }
}

void TOptionsForm::ReadStyleIndex(SettingsStore& store, std::string_view section) {
  const int index = store.ReadInteger(SettingsStore::ConcatPaths({section, kStyleIndexKey.name}),
                                      StyleComboBox->currentIndex());
  {
    const QSignalBlocker quiet(StyleComboBox);
    StyleComboBox->setCurrentIndex(index >= 0 && index < kStyleCount ? index : -1);
  }
  owner_.SetStyle();
}

void TOptionsForm::WriteStyleIndex(SettingsStore& store, std::string_view section) {
  store.WriteInteger(SettingsStore::ConcatPaths({section, kStyleIndexKey.name}),
                     StyleComboBox->currentIndex());
}

void TOptionsForm::StyleComboBoxChange() {
  if (!dialogs_.AskConfirm(kRestartQuestion)) return;
  close();
  // Ends the run once the modal loop has closed the window; the main window gets no close
  // request, and its settings are written when it is destroyed.
  QCoreApplication::exit(0);
}

void TOptionsForm::FormClose() {
  WriteStyleIndex(AppIniFileStorage1(), kStyleIndexKey.section);
}

void TOptionsForm::showEvent(QShowEvent* event) {
  // Centred on the main window, and kept above it by the window system.
  QRect place(QPoint(), size());
  place.moveCenter(owner_.OwnerWindow().geometry().center());
  setGeometry(place);
  if (QWindow* w = windowHandle()) w->setTransientParent(owner_.OwnerWindow().windowHandle());
  QDialog::showEvent(event);
}

void TOptionsForm::closeEvent(QCloseEvent* event) {
  QDialog::closeEvent(event);
  if (event->isAccepted()) FormClose();
}

// The window has no buttons and is closed with its close box only; Esc does nothing, as there
// is nothing to cancel (a dialog would otherwise hide itself on it).
void TOptionsForm::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

}  // namespace tdv
