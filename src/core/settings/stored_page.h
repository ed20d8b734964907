// A companion page without a window, for the operations run from the command line or a hand-over.
// Its profile list and current-profile caption are the ones the settings store keeps for the main
// window's page, so a window started afterwards shows what an operation did here. Every change is
// written at once; a list change is merged into the file's list, keeping what other copies of the
// program wrote there.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "companions.h"
#include "profile_page.h"
#include "settings.h"

namespace tdv {

class StoredPage : public ProfilePage {
 public:
  StoredPage(SettingsStore& store, const Companion& row);

  // Selects the list's entry of this text, as a pick in the window's list does; false, and
  // nothing selected, when the list holds none.
  bool Select(std::string_view entry);
  // The stored list as it is now.
  std::vector<std::string> Items() const;
  bool ButtonEnabled(PageButton button) const;

  std::string ListText() const override { return selected_; }
  bool ListHolds(std::string_view name) const override;
  void AppendToList(const std::string& name) override;
  void RemoveSelectedEntry() override;
  std::vector<std::string> ListItems() const override { return Items(); }
  void SetListItems(const std::vector<std::string>& items) override;
  std::string NameText() const override { return name_; }
  void SetNameText(const std::string& text) override;
  void SetButtonEnabled(PageButton button, bool enabled) override;
  void SetProfileCaption(const std::string& caption) override;
  std::string ProfileCaption() const override;

 private:
  void ChangeList(const std::vector<std::string>& before, const std::vector<std::string>& after);

  SettingsStore& store_;
  std::string listPath_;
  std::string captionPath_;
  std::string selected_;
  std::string name_;
  std::array<bool, 4> buttons_{};
};

}  // namespace tdv
