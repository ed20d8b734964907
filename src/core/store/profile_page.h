// One companion page as the operations see it: the window's page is one, the settings store's
// windowless page (stored_page.h) another.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tdv {

enum class PageButton { Load, Save, Delete, Reset };

class ProfilePage {
 public:
  virtual ~ProfilePage() = default;
  // The selected entry's text, or empty when nothing is selected.
  virtual std::string ListText() const = 0;
  virtual bool ListHolds(std::string_view name) const = 0;
  virtual void AppendToList(const std::string& name) = 0;
  // Removes the selected entry; afterwards nothing is selected. Nothing happens without one.
  virtual void RemoveSelectedEntry() = 0;
  // The list's entries in their order, and a new list in their place: the selected entry stays
  // selected when the new list holds it, else nothing is selected.
  virtual std::vector<std::string> ListItems() const = 0;
  virtual void SetListItems(const std::vector<std::string>& items) = 0;
  virtual std::string NameText() const = 0;
  // Setting the name field runs its change rule: Save is enabled exactly when it is not empty.
  virtual void SetNameText(const std::string& text) = 0;
  virtual void SetButtonEnabled(PageButton button, bool enabled) = 0;
  virtual void SetProfileCaption(const std::string& caption) = 0;
  // The current-profile caption, which an earlier configuration keeps with the live files.
  virtual std::string ProfileCaption() const = 0;
};

}  // namespace tdv
