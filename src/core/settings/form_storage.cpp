#include "form_storage.h"

#include <cstdint>
#include <exception>
#include <limits>
#include <stdexcept>

#include "text.h"

namespace tdv {
namespace {

bool IsWordSeparator(char c) {
  return c == ',' || c == ' ' || c == '\t';
}

std::string JoinWords(std::initializer_list<int> values) {
  std::string text;
  for (int v : values) {
    if (!text.empty()) text += ',';
    text += std::to_string(v);
  }
  return text;
}

// Runs one batch of a store: opening it re-reads the file when it changed, closing it writes the
// file, also when the work in between failed.
template <typename Work>
void InBatch(SettingsStore& store, Work work) {
  store.BeginUpdate();
  try {
    work();
  } catch (...) {
    store.EndUpdate();
    throw;
  }
  store.EndUpdate();
}

struct PropertyName {
  std::string_view component;
  std::string_view property;
  // The key of the property in the store: component name, "_", property name.
  std::string Key() const { return std::string(component) + "_" + std::string(property); }
};

PropertyName SplitProperty(const SettingKey& key) {
  const auto cut = key.name.find('_');
  if (cut == std::string_view::npos) return {key.name, {}};
  return {key.name.substr(0, cut), key.name.substr(cut + 1)};
}

}  // namespace

bool ScreenLayout::OnSomeMonitor(ScreenPoint p) const {
  for (const ScreenRect& m : monitors) {
    if (m.Contains(p)) return true;
  }
  return false;
}

std::vector<std::optional<int>> PlacementWords(std::string_view text) {
  std::vector<std::optional<int>> words;
  std::size_t pos = 0;
  while (pos < text.size()) {
    while (pos < text.size() && IsWordSeparator(text[pos])) ++pos;
    if (pos == text.size()) break;
    std::size_t end = pos;
    while (end < text.size() && !IsWordSeparator(text[end])) ++end;
    words.push_back(ParseDecimal(text.substr(pos, end - pos)));
    pos = end;
  }
  return words;
}

std::string SizedKey(std::string_view key, const ScreenLayout& screens) {
  return std::string(key) + "(" + std::to_string(screens.virtualScreen.width()) + "x" +
         std::to_string(screens.virtualScreen.height()) + ")";
}

std::optional<WindowPlacement> StoredPlacement(SettingsStore& store, std::string_view storagePath,
                                               const WindowPlacement& current,
                                               const ScreenLayout& screens) {
  auto path = [&](std::string_view key) { return SettingsStore::ConcatPaths({storagePath, key}); };
  // The value saved on a virtual screen of today's size wins over the one saved last anywhere.
  auto stored = [&](std::string_view key) {
    const std::string sized = path(SizedKey(key, screens));
    return store.ValueExists(sized) ? store.ReadString(sized) : store.ReadString(path(key));
  };

  WindowPlacement placement = current;
  placement.flags = store.ReadInteger(path(kFlagsKey.name), current.flags);
  bool found = false;

  if (const std::string text = stored(kMinMaxPosKey.name); !text.empty()) {
    found = true;
    const auto words = PlacementWords(text);
    auto word = [&](std::size_t i) { return i < words.size() && words[i] ? *words[i] : 0; };
    placement.minPosition = {word(0), word(1)};
    placement.maxPosition = {word(2), word(3)};
  }

  if (const std::string text = stored(kNormPosKey.name); !text.empty()) {
    found = true;
    const auto words = PlacementWords(text);
    auto word = [&](std::size_t i, int fallback) {
      return i < words.size() && words[i] ? *words[i] : fallback;
    };
    const ScreenRect& now = current.normal;
    ScreenRect& r = placement.normal;
    r.left = word(0, now.left);
    r.top = word(1, now.top);
    // The stored width and height are kept when the corner falls back to today's; with every
    // word present this is the stored rectangle.
    r.right = word(2, now.width()) + (r.left - word(0, now.left));
    r.bottom = word(3, now.height()) + (r.top - word(1, now.top));
  }

  if (!found) return std::nullopt;
  if (store.ReadInteger(path(kPixelsPerInchKey.name), screens.pixelsPerInch) !=
      screens.pixelsPerInch) {
    return std::nullopt;
  }
  const ScreenRect& r = placement.normal;
  if (r.left >= r.right) return std::nullopt;
  // The last pixel inside, worked out without overflow for any stored number.
  const auto lastX = static_cast<std::int64_t>(r.right) - 1;
  const auto lastY = static_cast<std::int64_t>(r.bottom) - 1;
  const bool lastOnScreen =
      lastY >= std::numeric_limits<int>::min() &&
      screens.OnSomeMonitor({static_cast<int>(lastX), static_cast<int>(lastY)});
  if (!screens.OnSomeMonitor({r.left, r.top}) || !lastOnScreen) return std::nullopt;
  return placement;
}

void SavePlacement(SettingsStore& store, std::string_view storagePath,
                   const WindowPlacement& placement, const ScreenLayout& screens) {
  auto path = [&](std::string_view key) { return SettingsStore::ConcatPaths({storagePath, key}); };
  store.WriteInteger(path(kFlagsKey.name), placement.flags);
  store.WriteInteger(path(kPixelsPerInchKey.name), screens.pixelsPerInch);

  const std::string minMax = JoinWords({placement.minPosition.x, placement.minPosition.y,
                                        placement.maxPosition.x, placement.maxPosition.y});
  store.WriteString(path(SizedKey(kMinMaxPosKey.name, screens)), minMax);
  store.WriteString(path(kMinMaxPosKey.name), minMax);

  const ScreenRect& r = placement.normal;
  const std::string normal = JoinWords({r.left, r.top, r.right, r.bottom});
  store.WriteString(path(SizedKey(kNormPosKey.name, screens)), normal);
  store.WriteString(path(kNormPosKey.name), normal);
}

FormStorage::FormStorage(SettingsStore* store, StoredWindow& window, Options options,
                         std::string_view storagePath)
    : store_(store), window_(window), options_(options), storagePath_(storagePath) {}

void FormStorage::FirstShow() {
  std::exception_ptr failure;
  if (store_ != nullptr && !restored_) {
    try {
      Restore();
    } catch (...) {
      failure = std::current_exception();
    }
  }
  // A window system that has no stored maximised position keeps the border off the screen.
  WindowPlacement placement = window_.Placement();
  const ScreenPoint border = window_.BorderSize();
  placement.maxPosition = {-border.x, -border.y};
  window_.SetPlacement(placement);
  if (failure) std::rethrow_exception(failure);
}

void FormStorage::Restore() {
  InBatch(*store_, [this] {
    saved_ = false;
    if (options_.placement) {
      const auto stored =
          StoredPlacement(*store_, storagePath_, window_.Placement(), window_.Screens());
      if (stored) window_.SetPlacement(*stored);
    }
    restored_ = true;
    RestoreProperties();
  });
}

void FormStorage::RestoreProperties() {
  known_.assign(options_.storedProps.size(), std::nullopt);
  // A property that cannot be read is left as far as it got, and the others are read all the
  // same; the first failure is passed on once they are, as a failed save is.
  std::exception_ptr failure;
  for (std::size_t i = 0; i < options_.storedProps.size(); ++i) {
    try {
      RestoreProperty(i);
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
}

void FormStorage::RestoreProperty(std::size_t i) {
  const PropertyName name = SplitProperty(options_.storedProps[i]);
  const std::string path = SettingsStore::ConcatPaths({storagePath_, name.Key()});
  switch (window_.KindOf(name.component, name.property)) {
    case StoredWindow::PropertyKind::Text:
      if (store_->ValueExists(path)) {
        window_.SetText(name.component, name.property,
                        store_->ReadString(path, window_.Text(name.component, name.property)));
      }
      known_[i] = Known{window_.Text(name.component, name.property), {}};
      break;
    case StoredWindow::PropertyKind::List: {
      std::vector<std::string> list = window_.List(name.component, name.property);
      if (store_->ReadStringList(path, list) != ListRead::Absent) {
        window_.SetList(name.component, name.property, list);
      }
      known_[i] = Known{{}, window_.List(name.component, name.property)};
      break;
    }
    case StoredWindow::PropertyKind::None:
      break;
  }
}

void FormStorage::Save() {
  if (store_ == nullptr) return;
  InBatch(*store_, [this] {
    if (restored_) {
      if (options_.placement) {
        SavePlacement(*store_, storagePath_, window_.Placement(), window_.Screens());
      }
      SaveProperties();
    }
    saved_ = true;
  });
}

void FormStorage::SaveNow() {
  const bool saved = saved_;
  Save();
  saved_ = saved;
}

void FormStorage::SaveProperties() {
  known_.resize(options_.storedProps.size());
  for (std::size_t i = 0; i < options_.storedProps.size(); ++i) {
    const PropertyName name = SplitProperty(options_.storedProps[i]);
    const std::string path = SettingsStore::ConcatPaths({storagePath_, name.Key()});
    std::optional<Known>& known = known_[i];
    switch (window_.KindOf(name.component, name.property)) {
      case StoredWindow::PropertyKind::Text: {
        std::string text = window_.Text(name.component, name.property);
        if (known && text == known->text && store_->ValueExists(path)) {
          text = store_->ReadString(path);
          window_.SetText(name.component, name.property, text);
        }
        store_->WriteString(path, text);
        known = Known{std::move(text), {}};
        break;
      }
      case StoredWindow::PropertyKind::List: {
        const std::vector<std::string> own = window_.List(name.component, name.property);
        std::vector<std::string> stored;
        // Without a usable list in the file (none yet, a damaged one) there is nothing to merge
        // into: the window's list is written whole, as it always was.
        if (known && store_->ReadStringList(path, stored) == ListRead::Read) {
          store_->MergeStringList(path, ListChange::Between(known->list, own));
        } else {
          store_->WriteStringList(path, own);
        }
        std::vector<std::string> merged = own;
        store_->ReadStringList(path, merged);
        if (merged != own) window_.UpdateList(name.component, name.property, merged);
        known = Known{{}, std::move(merged)};
        break;
      }
      case StoredWindow::PropertyKind::None:
        throw std::runtime_error("The window has no property " + std::string(name.component) + "." +
                                 std::string(name.property) + " to save.");
    }
  }
}

void FormStorage::Refresh() {
  if (store_ == nullptr || !restored_) return;
  for (std::size_t i = 0; i < options_.storedProps.size() && i < known_.size(); ++i) {
    std::optional<Known>& known = known_[i];
    if (!known) continue;
    const PropertyName name = SplitProperty(options_.storedProps[i]);
    const std::string path = SettingsStore::ConcatPaths({storagePath_, name.Key()});
    switch (window_.KindOf(name.component, name.property)) {
      case StoredWindow::PropertyKind::Text:
        if (window_.Text(name.component, name.property) == known->text &&
            store_->ValueExists(path)) {
          known->text = store_->ReadString(path);
          if (known->text != window_.Text(name.component, name.property)) {
            window_.SetText(name.component, name.property, known->text);
          }
        }
        break;
      case StoredWindow::PropertyKind::List: {
        const std::vector<std::string> own = window_.List(name.component, name.property);
        std::vector<std::string> stored;
        if (own == known->list && store_->ReadStringList(path, stored) == ListRead::Read &&
            stored != own) {
          window_.UpdateList(name.component, name.property, stored);
          known->list = std::move(stored);
        }
        break;
      }
      case StoredWindow::PropertyKind::None:
        break;
    }
  }
}

}  // namespace tdv
