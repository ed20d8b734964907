#include "ini_document.h"

#include <algorithm>
#include <utility>

#include "settings_encoding.h"
#include "text.h"

namespace tdv {
namespace {

constexpr std::string_view kLineEnd = "\r\n";

char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

// The index of a key named "Item" followed by a number in plain decimal, or -1.
std::int64_t ItemIndex(std::string_view key) {
  if (key.size() <= kListItemName.size() || key.size() > kListItemName.size() + 10) return -1;
  if (!SameName(key.substr(0, kListItemName.size()), kListItemName)) return -1;
  key.remove_prefix(kListItemName.size());
  if (key.size() > 1 && key.front() == '0') return -1;
  std::int64_t index = 0;
  for (char c : key) {
    if (c < '0' || c > '9') return -1;
    index = index * 10 + (c - '0');
  }
  return index;
}

std::string ItemKey(std::size_t index) {
  return std::string(kListItemName) + std::to_string(index);
}

// The number under which a section keeps the key apart from its named keys, or -1.
std::int64_t ItemSlot(std::string_view key) {
  const std::int64_t i = ItemIndex(key);
  return i < kMaxListCount ? i : -1;
}

}  // namespace

std::size_t IniDocument::NameHash::operator()(std::string_view name) const {
  std::uint64_t hash = 14695981039346656037ull;
  for (char c : name) hash = (hash ^ static_cast<unsigned char>(Lower(c))) * 1099511628211ull;
  return static_cast<std::size_t>(hash);
}

bool IniDocument::NameEqual::operator()(std::string_view a, std::string_view b) const {
  return SameName(a, b);
}

namespace {
// Adds a name to an index unless it is there already; the standard library looks names up
// without copying them but inserts only a key it owns.
template <typename Index>
std::pair<typename Index::iterator, bool> Insert(Index& index, std::string_view name,
                                                 std::size_t position) {
  if (auto it = index.find(name); it != index.end()) return {it, false};
  return index.emplace(std::string(name), position);
}
}  // namespace

IniDocument IniDocument::Parse(std::string_view text) {
  IniDocument doc;
  constexpr std::size_t kIgnore = static_cast<std::size_t>(-1);
  std::size_t current = kIgnore;
  ForEachLine(text, [&](std::string_view raw) {
    const std::string_view line = TrimBlanks(raw);
    if (line.empty() || line.front() == ';') return;
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      const std::string_view name = TrimBlanks(line.substr(1, line.size() - 2));
      auto [it, added] = Insert(doc.sectionIndex_, name, doc.sections_.size());
      current = kIgnore;
      if (added) {
        current = it->second;
        doc.sections_.push_back(Section{std::string(name), {}, {}, {}, 0});
      }
      return;
    }
    if (current == kIgnore) return;
    const auto eq = line.find('=');
    const std::string_view key = TrimBlanks(line.substr(0, eq));
    const std::string_view value =
        eq == std::string_view::npos ? std::string_view() : TrimBlanks(line.substr(eq + 1));
    doc.sections_[current].Add(key, value);
  });
  return doc;
}

std::string IniDocument::ToFileBytes() const {
  std::size_t size = 0;
  for (const Section& s : sections_) {
    size += s.name.size() + 4;
    for (const Entry& e : s.entries) size += e.key.size() + e.value.size() + 3;
  }
  // The text first and then encoded in one piece: a piece at a time costs more than the copy.
  // Every piece borders on an ASCII separator, which no broken sequence reaches across, so the
  // bytes are those of the pieces encoded one by one.
  std::string text;
  text.reserve(size);
  for (const Section& s : sections_) {
    text += '[';
    text += s.name;
    text += "]\r\n";
    for (const Entry& e : s.entries) {
      if (!e.alive) continue;
      text += e.key;
      text += '=';
      text += e.value;
      text += kLineEnd;
    }
    text += kLineEnd;
  }
  std::string out(kUtf16LeMark);
  out.reserve(2 * text.size() + out.size());
  AppendUtf16Le(out, text);
  return out;
}

bool IniDocument::WritesAs(std::string_view utf8) const {
  const auto take = [&utf8](std::string_view part) {
    if (!utf8.starts_with(part)) return false;
    utf8.remove_prefix(part.size());
    return true;
  };
  for (const Section& s : sections_) {
    if (!take("[") || !take(s.name) || !take("]") || !take(kLineEnd)) return false;
    for (const Entry& e : s.entries) {
      if (e.alive && !(take(e.key) && take("=") && take(e.value) && take(kLineEnd))) return false;
    }
    if (!take(kLineEnd)) return false;
  }
  return utf8.empty();
}

const IniDocument::Section* IniDocument::FindSection(std::string_view name) const {
  const auto it = sectionIndex_.find(name);
  return it == sectionIndex_.end() ? nullptr : &sections_[it->second];
}

IniDocument::Section& IniDocument::SectionFor(std::string_view name) {
  auto [it, added] = Insert(sectionIndex_, name, sections_.size());
  if (added) sections_.push_back(Section{std::string(name), {}, {}, {}, 0});
  return sections_[it->second];
}

std::size_t IniDocument::Section::Position(std::string_view key) const {
  if (const std::int64_t i = ItemSlot(key); i >= 0) {
    return static_cast<std::size_t>(i) < items.size() ? items[static_cast<std::size_t>(i)] : kNone;
  }
  const auto it = index.find(key);
  return it == index.end() ? kNone : it->second;
}

bool IniDocument::Section::Add(std::string_view key, std::string_view value) {
  const std::size_t at = entries.size();
  if (const std::int64_t i = ItemSlot(key); i >= 0) {
    const auto n = static_cast<std::size_t>(i);
    if (n >= items.size()) items.resize(n + 1, kNone);
    if (items[n] != kNone) return false;
    items[n] = at;
  } else if (!Insert(index, key, at).second) {
    return false;
  }
  entries.push_back(Entry{std::string(key), std::string(value)});
  return true;
}

bool IniDocument::Section::Set(std::string_view key, std::string_view value) {
  const std::size_t at = Position(key);
  if (at == kNone) return Add(key, value);
  if (entries[at].value == value) return false;
  entries[at].value.assign(value);
  return true;
}

bool IniDocument::Section::Erase(std::string_view key) {
  if (const std::int64_t i = ItemSlot(key); i >= 0) return EraseItem(static_cast<std::size_t>(i));
  const auto it = index.find(key);
  if (it == index.end()) return false;
  entries[it->second] = Entry{{}, {}, false};
  index.erase(it);
  ++erased;
  Compact();
  return true;
}

bool IniDocument::Section::EraseItem(std::size_t number) {
  if (number >= items.size() || items[number] == kNone) return false;
  entries[items[number]] = Entry{{}, {}, false};
  items[number] = kNone;
  ++erased;
  Compact();
  return true;
}

// Erased entries are only marked, so that shrinking a long list stays linear; they are swept out
// once they make up half of the section.
void IniDocument::Section::Compact() {
  if (erased <= 16 || erased * 2 <= entries.size()) return;
  std::erase_if(entries, [](const Entry& e) { return !e.alive; });
  index.clear();
  std::fill(items.begin(), items.end(), kNone);
  for (std::size_t at = 0; at < entries.size(); ++at) {
    if (const std::int64_t i = ItemSlot(entries[at].key); i >= 0) {
      items[static_cast<std::size_t>(i)] = at;
    } else {
      index.emplace(entries[at].key, at);
    }
  }
  while (!items.empty() && items.back() == kNone) items.pop_back();
  erased = 0;
}

const std::string* IniDocument::Find(std::string_view section, std::string_view key) const {
  const Section* s = FindSection(section);
  if (s == nullptr) return nullptr;
  const std::size_t at = s->Position(key);
  return at == kNone ? nullptr : &s->entries[at].value;
}

bool IniDocument::Set(std::string_view section, std::string_view key, std::string_view value) {
  return SectionFor(section).Set(key, value);
}

bool IniDocument::Erase(std::string_view section, std::string_view key) {
  const auto it = sectionIndex_.find(section);
  return it != sectionIndex_.end() && sections_[it->second].Erase(key);
}

void IniDocument::ReadItems(std::string_view section, std::size_t count,
                            std::vector<std::string>& out) const {
  const Section* s = FindSection(section);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = s != nullptr && i < s->items.size() ? s->items[i] : kNone;
    out.push_back(at == kNone ? std::string() : s->entries[at].value);
  }
}

std::size_t IniDocument::ItemsEnd(std::string_view section) const {
  const Section* s = FindSection(section);
  if (s == nullptr) return 0;
  std::size_t end = s->items.size();
  while (end > 0 && s->items[end - 1] == kNone) --end;
  return end;
}

bool IniDocument::SetItems(std::string_view section, const std::vector<std::string>& list,
                           std::int64_t end) {
  const bool added = FindSection(section) == nullptr;
  Section& s = SectionFor(section);
  bool changed = added;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i < s.items.size() && s.items[i] != kNone) {
      std::string& value = s.entries[s.items[i]].value;
      if (value == list[i]) continue;
      value.assign(list[i]);
      changed = true;
    } else {
      changed |= s.Add(ItemKey(i), list[i]);
    }
  }
  const auto n = static_cast<std::int64_t>(list.size());
  // Keys at or above the numbers the section keeps apart are rare; they are looked for among
  // the named keys only when the old list reached them.
  if (end > kMaxListCount) {
    std::vector<std::string> gone;
    for (const Entry& e : s.entries) {
      const std::int64_t i = e.alive ? ItemIndex(e.key) : -1;
      if (i >= kMaxListCount && i >= n && i < end) gone.push_back(e.key);
    }
    for (const std::string& key : gone) changed |= s.Erase(key);
  }
  const auto last = std::min<std::int64_t>(end, static_cast<std::int64_t>(s.items.size()));
  for (std::int64_t i = n; i < last; ++i) changed |= s.EraseItem(static_cast<std::size_t>(i));
  return changed;
}

bool IniDocument::HasSection(std::string_view section) const {
  return FindSection(section) != nullptr;
}

bool IniDocument::HasSectionBelow(std::string_view prefix) const {
  return std::any_of(sections_.begin(), sections_.end(), [&](const Section& s) {
    return s.name.size() > prefix.size() && s.name[prefix.size()] == '\\' &&
           SameName(std::string_view(s.name).substr(0, prefix.size()), prefix);
  });
}

}  // namespace tdv
