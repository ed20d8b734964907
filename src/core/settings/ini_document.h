// The settings file's text as sections of entries: read from the decoded text of a file, changed
// in place, and written back as the file's bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tdv {

// How the file keeps a list: "Item0" ... "Item<N-1>" and "Count" = N in the list's section.
inline constexpr std::string_view kListItemName = "Item";
inline constexpr std::string_view kListCountKey = "Count";

// A stored list never holds more entries than this. A "Count" above it is damage (nobody keeps a
// hundred thousand profiles), and believing it would make the program build billions of empty
// entries. Such a list is read as far as its highest stored "Item" key, within this limit.
inline constexpr int kMaxListCount = 100000;

// Sections and their entries in file order. Section and key names compare without regard to
// (ASCII) letter case; the spelling of the first insertion is kept.
class IniDocument {
 public:
  // The text of a file. Lines are stripped of blanks and control characters at both ends; empty
  // lines and ";" comments are skipped; "[name]" opens a section, and a repeated header's
  // entries are ignored, as are entries before the first header and repeated keys. A line
  // without "=" is a key with an empty value.
  static IniDocument Parse(std::string_view utf8);
  // The bytes to write: UTF-16LE with its mark, every line ending in CR LF, an empty line after
  // each section. A document without sections is the mark alone.
  std::string ToFileBytes() const;
  // The text is exactly what ToFileBytes writes, before its encoding: a file written by the
  // program reads back as this document and nothing else. Builds nothing.
  bool WritesAs(std::string_view utf8) const;

  const std::string* Find(std::string_view section, std::string_view key) const;
  // A key that exists keeps its place; a new key goes to the end of its section, a new section
  // to the end of the document. Each change tells whether the document is now different.
  bool Set(std::string_view section, std::string_view key, std::string_view value);
  bool Erase(std::string_view section, std::string_view key);
  bool HasSection(std::string_view section) const;
  // Some section is named prefix + "\" + something.
  bool HasSectionBelow(std::string_view prefix) const;
  // Calls visit(key, value) for every entry of a section, in order.
  template <typename Visit>
  void ForEach(std::string_view section, Visit visit) const {
    if (const Section* s = FindSection(section)) {
      for (const Entry& e : s->entries) {
        if (e.alive) visit(std::string_view(e.key), std::string_view(e.value));
      }
    }
  }
  bool empty() const { return sections_.empty(); }

  // The lists of the store. Each finds the section once and reaches the keys "Item0", "Item1",
  // ... by their number, without a name lookup.
  // The values of "Item0" ... "Item<count-1>", a missing key giving an empty entry.
  void ReadItems(std::string_view section, std::size_t count, std::vector<std::string>& out) const;
  // One past the highest number of an "Item" key below kMaxListCount; 0 without any.
  std::size_t ItemsEnd(std::string_view section) const;
  // Sets "Item0" ... "Item<N-1>" to the entries and erases the "Item" keys numbered from N up to
  // below end.
  bool SetItems(std::string_view section, const std::vector<std::string>& list, std::int64_t end);

 private:
  struct Entry {
    std::string key, value;
    bool alive = true;
  };
  // Finds names in any letter case without building a folded copy for every lookup.
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const;
  };
  struct NameEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const;
  };
  using NameIndex = std::unordered_map<std::string, std::size_t, NameHash, NameEqual>;
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  struct Section {
    std::string name;
    std::vector<Entry> entries;
    // Where each key's entry is: "Item<i>" keys (any letter case, i plain decimal below
    // kMaxListCount) by their number, with kNone where there is no such key; all others by name.
    std::vector<std::size_t> items;
    NameIndex index;
    std::size_t erased = 0;

    std::size_t Position(std::string_view key) const;
    // Appends the entry unless the key exists; false when it did.
    bool Add(std::string_view key, std::string_view value);
    bool Set(std::string_view key, std::string_view value);
    bool Erase(std::string_view key);
    bool EraseItem(std::size_t number);
    void Compact();
  };
  const Section* FindSection(std::string_view name) const;
  Section& SectionFor(std::string_view name);

  std::vector<Section> sections_;
  NameIndex sectionIndex_;  // name -> section
};

}  // namespace tdv
