// How a copy of the program's change to a stored list is carried over onto the list as other
// copies left it.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tdv {

// What one copy of the program did to a stored list since it last read or wrote it, worked out
// from the list then and the list now. Applied to the file's current list it keeps what other
// copies did there meanwhile: their entries stay, and only the entries this copy removed go.
struct ListChange {
  struct Added {
    std::string name;
    // The entry it followed, or none when it came first. An entry added behind every entry the
    // list already had is appended, so that two copies' new profiles both come last.
    std::optional<std::string> after;
    bool atEnd = false;
    bool operator==(const Added&) const = default;
  };
  std::vector<std::string> removed;  // one entry of that text each
  std::vector<Added> added;          // in list order

  static ListChange Between(const std::vector<std::string>& before,
                            const std::vector<std::string>& after);
  bool empty() const { return removed.empty() && added.empty(); }
  // An added name the list holds already is not added twice; a removed one it lacks is no error.
  void ApplyTo(std::vector<std::string>& list) const;
  bool operator==(const ListChange&) const = default;
};

}  // namespace tdv
