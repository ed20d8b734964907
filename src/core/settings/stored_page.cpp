#include "stored_page.h"

#include <algorithm>

#include "settings_keys.h"

namespace tdv {
namespace {

// The main window's stored properties hold the lists in page order, then the captions.
static_assert(kMainFormStoredProps.size() == 2 * kCompanionCount);

std::string KeyPath(const SettingKey& key) {
  return SettingsStore::ConcatPaths({key.section, key.name});
}

}  // namespace

StoredPage::StoredPage(SettingsStore& store, const Companion& row)
    : store_(store),
      listPath_(KeyPath(kMainFormStoredProps[static_cast<std::size_t>(row.pageIndex)])),
      captionPath_(KeyPath(
          kMainFormStoredProps[kCompanionCount + static_cast<std::size_t>(row.pageIndex)])) {}

bool StoredPage::Select(std::string_view entry) {
  selected_ = ListHolds(entry) ? std::string(entry) : std::string();
  // As in the window: picking an entry enables its Load and Delete buttons and puts its name in
  // the name field.
  SetButtonEnabled(PageButton::Load, !selected_.empty());
  SetButtonEnabled(PageButton::Delete, !selected_.empty());
  if (!selected_.empty()) SetNameText(selected_);
  return !selected_.empty();
}

std::vector<std::string> StoredPage::Items() const {
  std::vector<std::string> items;
  store_.ReadStringList(listPath_, items);
  return items;
}

bool StoredPage::ButtonEnabled(PageButton button) const {
  return buttons_[static_cast<std::size_t>(button)];
}

bool StoredPage::ListHolds(std::string_view name) const {
  const std::vector<std::string> items = Items();
  return std::find(items.begin(), items.end(), name) != items.end();
}

void StoredPage::AppendToList(const std::string& name) {
  const std::vector<std::string> before = Items();
  std::vector<std::string> after = before;
  after.push_back(name);
  ChangeList(before, after);
}

void StoredPage::RemoveSelectedEntry() {
  if (selected_.empty()) return;
  const std::vector<std::string> before = Items();
  std::vector<std::string> after = before;
  if (const auto it = std::find(after.begin(), after.end(), selected_); it != after.end()) {
    after.erase(it);
  }
  ChangeList(before, after);
  selected_.clear();
}

void StoredPage::SetListItems(const std::vector<std::string>& items) {
  ChangeList(Items(), items);
  if (std::find(items.begin(), items.end(), selected_) == items.end()) selected_.clear();
}

void StoredPage::ChangeList(const std::vector<std::string>& before,
                            const std::vector<std::string>& after) {
  store_.MergeStringList(listPath_, ListChange::Between(before, after));
}

void StoredPage::SetNameText(const std::string& text) {
  name_ = text;
  SetButtonEnabled(PageButton::Save, !text.empty());
}

void StoredPage::SetButtonEnabled(PageButton button, bool enabled) {
  buttons_[static_cast<std::size_t>(button)] = enabled;
}

void StoredPage::SetProfileCaption(const std::string& caption) {
  store_.WriteString(captionPath_, caption);
}

std::string StoredPage::ProfileCaption() const {
  return store_.ReadString(captionPath_);
}

}  // namespace tdv
