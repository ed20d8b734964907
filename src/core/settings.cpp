#include "settings.h"

#include <algorithm>
#include <charconv>
#include <utility>

#include "profiles.h"
#include "settings_encoding.h"

namespace tdv {
namespace {

constexpr std::string_view kLineEnd = "\r\n";

bool IsBlankOrControl(char c) {
  return static_cast<unsigned char>(c) <= 0x20;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlankOrControl(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlankOrControl(text.back())) text.remove_suffix(1);
  return text;
}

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

std::optional<int> ParseDecimal(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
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

// Section and key of a path: the key is the last name.
std::pair<std::string, std::string> SplitPath(std::string_view path) {
  std::string whole = SettingsStore::ConcatPaths({path});
  const auto slash = whole.rfind('\\');
  if (slash == std::string::npos) return {std::string(), std::move(whole)};
  return {whole.substr(0, slash), whole.substr(slash + 1)};
}

// A value as a list's text: one entry per line, no entry after a final line break.
std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    lines.emplace_back(text.substr(pos, end - pos));
    pos = end;
    if (pos < text.size()) pos += text.compare(pos, 2, kLineEnd) == 0 ? 2 : 1;
  }
  return lines;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// IniDocument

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
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = Trim(text.substr(pos, end - pos));
    pos = end;
    if (pos < text.size()) pos += text.compare(pos, 2, kLineEnd) == 0 ? 2 : 1;

    if (line.empty() || line.front() == ';') continue;
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      const std::string_view name = Trim(line.substr(1, line.size() - 2));
      auto [it, added] = Insert(doc.sectionIndex_, name, doc.sections_.size());
      current = kIgnore;
      if (added) {
        current = it->second;
        doc.sections_.push_back(Section{std::string(name), {}, {}, 0});
      }
      continue;
    }
    if (current == kIgnore) continue;
    Section& section = doc.sections_[current];
    const auto eq = line.find('=');
    const std::string_view key = Trim(line.substr(0, eq));
    const std::string_view value =
        eq == std::string_view::npos ? std::string_view() : Trim(line.substr(eq + 1));
    if (Insert(section.index, key, section.entries.size()).second) {
      section.entries.push_back(Entry{std::string(key), std::string(value)});
    }
  }
  return doc;
}

std::string IniDocument::ToFileBytes() const {
  std::size_t size = 0;
  for (const Section& s : sections_) {
    size += s.name.size() + 4;
    for (const Entry& e : s.entries) size += e.key.size() + e.value.size() + 3;
  }
  std::string out(kUtf16LeMark);
  out.reserve(2 * size + 8);
  for (const Section& s : sections_) {
    AppendUtf16Le(out, "[");
    AppendUtf16Le(out, s.name);
    AppendUtf16Le(out, "]\r\n");
    for (const Entry& e : s.entries) {
      if (!e.alive) continue;
      AppendUtf16Le(out, e.key);
      AppendUtf16Le(out, "=");
      AppendUtf16Le(out, e.value);
      AppendUtf16Le(out, kLineEnd);
    }
    AppendUtf16Le(out, kLineEnd);
  }
  return out;
}

const IniDocument::Section* IniDocument::FindSection(std::string_view name) const {
  const auto it = sectionIndex_.find(name);
  return it == sectionIndex_.end() ? nullptr : &sections_[it->second];
}

IniDocument::Section& IniDocument::SectionFor(std::string_view name) {
  auto [it, added] = Insert(sectionIndex_, name, sections_.size());
  if (added) sections_.push_back(Section{std::string(name), {}, {}, 0});
  return sections_[it->second];
}

const std::string* IniDocument::Find(std::string_view section, std::string_view key) const {
  const Section* s = FindSection(section);
  if (s == nullptr) return nullptr;
  const auto it = s->index.find(key);
  return it == s->index.end() ? nullptr : &s->entries[it->second].value;
}

void IniDocument::Set(std::string_view section, std::string_view key, std::string_view value) {
  Section& s = SectionFor(section);
  auto [it, added] = Insert(s.index, key, s.entries.size());
  if (added) {
    s.entries.push_back(Entry{std::string(key), std::string(value)});
  } else {
    s.entries[it->second].value.assign(value);
  }
}

void IniDocument::Erase(std::string_view section, std::string_view key) {
  const auto sit = sectionIndex_.find(section);
  if (sit == sectionIndex_.end()) return;
  Section& s = sections_[sit->second];
  const auto it = s.index.find(key);
  if (it == s.index.end()) return;
  Entry& e = s.entries[it->second];
  e = Entry{{}, {}, false};
  s.index.erase(it);
  // Erased entries are only marked, so that shrinking a long list stays linear; they are swept
  // out once they make up half of the section.
  if (++s.erased > 16 && s.erased * 2 > s.entries.size()) Compact(s);
}

void IniDocument::Compact(Section& s) {
  std::erase_if(s.entries, [](const Entry& e) { return !e.alive; });
  s.index.clear();
  for (std::size_t i = 0; i < s.entries.size(); ++i) s.index.emplace(s.entries[i].key, i);
  s.erased = 0;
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

// ---------------------------------------------------------------------------------------------
// SettingsWriteReport

void SettingsWriteReport::Failed(const std::string& path, const std::string& reason) {
  if (std::exchange(told_, true)) return;
  std::string text =
      "The settings could not be saved; the program tries again with the next "
      "change.\n\n" +
      path + "\n    " + reason;
  if (held_) {
    pending_ = std::move(text);
  } else {
    dialogs_.Notice(text);
  }
}

void SettingsWriteReport::Release() {
  held_ = false;
  if (!pending_.empty()) dialogs_.Notice(std::exchange(pending_, std::string()));
}

// ---------------------------------------------------------------------------------------------
// SettingsStore

SettingsStore::SettingsStore(Platform& platform, SettingsWriteReport* report)
    : platform_(platform), report_(report) {}

SettingsStore::~SettingsStore() {
  WriteFile();
}

std::string SettingsStore::ConcatPaths(std::initializer_list<std::string_view> names) {
  std::string path;
  for (std::string_view name : names) {
    for (char c : name) {
      if (c == '\\' && (path.empty() || path.back() == '\\')) continue;
      path += c;
    }
    if (!path.empty() && path.back() != '\\') path += '\\';
  }
  if (!path.empty()) path.pop_back();
  return path;
}

void SettingsStore::ReloadIfDue() {
  if (depth_ > 0) return;
  if (loaded_ && !path_.empty()) {
    FileFacts facts;
    if (platform_.InspectFile(path_, facts).ok() && lastWriteMs_ == facts.lastWriteMs) return;
  }
  Reload();
}

void SettingsStore::Reload() {
  if (!loaded_) {
    const std::string folder = platform_.UserAppDataFolder();
    if (!folder.empty()) {
      path_ = PathBuilder(folder).SettingsFile();
      platform_.RemoveStaleTemporaries(path_);
    }
  }
  loaded_ = true;
  doc_ = IniDocument();
  if (path_.empty()) {
    readOnly_ = false;
    return;
  }
  FileFacts facts;
  const FsResult inspected = platform_.InspectFile(path_, facts);
  FsResult found = inspected;
  std::string bytes;
  if (found.ok()) found = platform_.ReadWholeFile(path_, bytes);
  switch (found.kind) {
    case FsResult::Kind::Ok:
      readOnly_ = facts.readOnly;
      lastWriteMs_ = facts.lastWriteMs;
      doc_ = IniDocument::Parse(DecodeSettingsBytes(bytes));
      break;
    case FsResult::Kind::NotFound:
      readOnly_ = false;
      break;
    case FsResult::Kind::Failed:
      // Something is there that cannot be read. Writing the empty copy over it would replace the
      // user's settings by nothing because of a passing error, so this run never writes.
      unreadable_ = true;
      if (inspected.ok()) lastWriteMs_ = facts.lastWriteMs;
      break;
  }
}

void SettingsStore::WriteFile() {
  if (!loaded_ || !Writable()) return;
  FsResult result = FsResult::Failure("The user data folder is not known.");
  std::string where = path_;
  if (!path_.empty()) {
    const auto sep = path_.rfind(kPathSeparator);
    result = platform_.MakeFolderChain(path_.substr(0, sep == std::string::npos ? 0 : sep));
    if (result.ok()) result = platform_.ReplaceFileContents(path_, doc_.ToFileBytes());
  } else {
    where = std::string(kLiveFolderName) + kPathSeparator + std::string(kSettingsFileName);
  }
  if (!result.ok() && report_ != nullptr) report_->Failed(where, result.reason);
}

int SettingsStore::ReadInteger(std::string_view path, int defaultValue) {
  ReloadIfDue();
  const auto [section, key] = SplitPath(path);
  const std::string* value = doc_.Find(section, key);
  if (value == nullptr) return defaultValue;
  if (value->empty()) return 0;
  return ParseDecimal(*value).value_or(defaultValue);
}

std::string SettingsStore::ReadString(std::string_view path, std::string_view defaultValue) {
  ReloadIfDue();
  const auto [section, key] = SplitPath(path);
  const std::string* value = doc_.Find(section, key);
  return value == nullptr ? std::string(defaultValue) : *value;
}

bool SettingsStore::ValueExists(std::string_view path) {
  ReloadIfDue();
  const auto [section, key] = SplitPath(path);
  return doc_.Find(section, key) != nullptr;
}

void SettingsStore::WriteInteger(std::string_view path, int value) {
  WriteString(path, std::to_string(value));
}

void SettingsStore::WriteString(std::string_view path, std::string_view value) {
  ReloadIfDue();
  if (!Writable()) return;
  const auto [section, key] = SplitPath(path);
  doc_.Set(section, key, value);
  if (depth_ == 0) WriteFile();
}

void SettingsStore::DeleteValue(std::string_view path) {
  ReloadIfDue();
  if (!Writable()) return;
  const auto [section, key] = SplitPath(path);
  doc_.Erase(section, key);
  if (depth_ == 0) WriteFile();
}

ListRead SettingsStore::ReadStringList(std::string_view path, std::vector<std::string>& list) {
  ReloadIfDue();
  const std::string section = ConcatPaths({path});
  const auto [parent, ownName] = SplitPath(section);
  const std::string* own = doc_.Find(parent, ownName);
  if (own == nullptr && !doc_.HasSection(section) && !doc_.HasSectionBelow(section)) {
    return ListRead::Absent;
  }
  list.clear();
  if (const std::string* count = doc_.Find(section, kListCountKey)) {
    const std::optional<int> stored = count->empty() ? 0 : ParseDecimal(*count);
    if (!stored) return ListRead::Damaged;
    std::int64_t n = *stored;
    if (n > kMaxListCount) {
      n = 0;
      doc_.ForEach(section, [&](std::string_view key, std::string_view) {
        const std::int64_t i = ItemIndex(key);
        if (i >= 0 && i < kMaxListCount) n = std::max(n, i + 1);
      });
    }
    list.reserve(static_cast<std::size_t>(std::max<std::int64_t>(n, 0)));
    for (std::int64_t i = 0; i < n; ++i) {
      const std::string* entry = doc_.Find(section, ItemKey(static_cast<std::size_t>(i)));
      list.push_back(entry != nullptr ? *entry : std::string());
    }
  } else if (own != nullptr) {
    list = SplitLines(*own);
  }
  return ListRead::Read;
}

void SettingsStore::WriteStringList(std::string_view path, const std::vector<std::string>& list) {
  BeginUpdate();
  const std::string section = ConcatPaths({path});
  const std::string countPath = ConcatPaths({section, kListCountKey});
  const std::int64_t old = ReadInteger(countPath, 0);
  if (Writable()) {
    for (std::size_t i = 0; i < list.size(); ++i) doc_.Set(section, ItemKey(i), list[i]);
    // Removes "Item<N>" up to "Item<old-1>" by looking at the keys that exist, so that a damaged
    // "Count" costs no more than the section's size.
    const auto n = static_cast<std::int64_t>(list.size());
    std::vector<std::string> gone;
    doc_.ForEach(section, [&](std::string_view key, std::string_view) {
      const std::int64_t i = ItemIndex(key);
      if (i >= n && i < old) gone.emplace_back(key);
    });
    for (const std::string& key : gone) doc_.Erase(section, key);
    doc_.Set(section, kListCountKey, std::to_string(list.size()));
  }
  EndUpdate();
}

void SettingsStore::BeginUpdate() {
  ReloadIfDue();
  ++depth_;
}

void SettingsStore::EndUpdate() {
  if (depth_ == 0) return;
  if (--depth_ == 0) WriteFile();
}

void SettingsStore::Flush() {
  WriteFile();
}

}  // namespace tdv
