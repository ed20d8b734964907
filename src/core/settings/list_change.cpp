#include "list_change.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

namespace tdv {

ListChange ListChange::Between(const std::vector<std::string>& before,
                               const std::vector<std::string>& after) {
  // Every window's close saves its lists, nearly always unchanged: a plain comparison costs far
  // less than the counts below.
  if (before == after) return {};
  // Entries are matched by text and number of occurrences; order alone is no change.
  auto unmatched = [](const std::vector<std::string>& from, const std::vector<std::string>& in) {
    std::unordered_map<std::string_view, int> left;
    for (const std::string& e : in) ++left[e];
    std::vector<bool> result(from.size());
    for (std::size_t i = 0; i < from.size(); ++i) {
      int& n = left[from[i]];
      result[i] = n == 0;
      if (n > 0) --n;
    }
    return result;
  };
  ListChange change;
  const std::vector<bool> gone = unmatched(before, after);
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (gone[i]) change.removed.push_back(before[i]);
  }
  const std::vector<bool> isNew = unmatched(after, before);
  bool tail = true;
  std::vector<bool> atEnd(after.size());
  for (std::size_t i = after.size(); i-- > 0;) atEnd[i] = tail = tail && isNew[i];
  for (std::size_t i = 0; i < after.size(); ++i) {
    if (!isNew[i]) continue;
    change.added.push_back(
        {after[i], i > 0 ? std::optional<std::string>(after[i - 1]) : std::nullopt, atEnd[i]});
  }
  return change;
}

void ListChange::ApplyTo(std::vector<std::string>& list) const {
  for (const std::string& name : removed) {
    if (auto it = std::find(list.begin(), list.end(), name); it != list.end()) list.erase(it);
  }
  for (const Added& a : added) {
    if (std::find(list.begin(), list.end(), a.name) != list.end()) continue;
    if (a.atEnd) {
      list.push_back(a.name);
    } else if (!a.after) {
      list.insert(list.begin(), a.name);
    } else {
      const auto it = std::find(list.begin(), list.end(), *a.after);
      list.insert(it == list.end() ? it : it + 1, a.name);
    }
  }
}

}  // namespace tdv
