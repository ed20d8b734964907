// What a window keeps in the settings file from one run to the next: its place on the screen and
// a chosen list of its controls' properties. The logic lives here; the windows give access to
// their placement and their controls through StoredWindow.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "settings.h"

namespace tdv {

// Every key a form storage writes lies below this path: in the section "Dornvale Options", and
// lists in sections of their own below it.
inline constexpr std::string_view kAppStoragePath = kOptionsSection;

struct ScreenPoint {
  int x = 0;
  int y = 0;
  bool operator==(const ScreenPoint&) const = default;
};

// The window system's own pixels, not scaled for the display (on a screen at 125 %, a window
// 100 pixels wide in design terms is 125 wide here); right and bottom are exclusive.
struct ScreenRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  int width() const { return right - left; }
  int height() const { return bottom - top; }
  bool Contains(ScreenPoint p) const {
    return p.x >= left && p.x < right && p.y >= top && p.y < bottom;
  }
  bool operator==(const ScreenRect&) const = default;
};

// A window's placement as the window system keeps it: flags, the positions it takes when
// minimised and maximised, and its normal (restored) frame rectangle.
struct WindowPlacement {
  int flags = 0;
  ScreenPoint minPosition{-1, -1};
  ScreenPoint maxPosition{-1, -1};
  ScreenRect normal;
  bool operator==(const WindowPlacement&) const = default;
};

// The monitors as the window system reports them at the moment of saving or restoring.
struct ScreenLayout {
  // The display's real setting: 96 at 100 %, 120 at 125 %, 144 at 150 %.
  int pixelsPerInch = 96;
  // The rectangle that holds all monitors.
  ScreenRect virtualScreen;
  std::vector<ScreenRect> monitors;

  bool OnSomeMonitor(ScreenPoint p) const;
};

// The words of a stored placement text: separated by commas and blanks, a run of separators
// counting as one. A word that is not a decimal integer is empty.
std::vector<std::optional<int>> PlacementWords(std::string_view text);

// A key name directly followed by the virtual screen's size, "NormPos(800x600)".
std::string SizedKey(std::string_view key, const ScreenLayout& screens);

// The stored placement with the window's current one filling the words that are missing, or
// nothing when no placement is stored or it does not fit these screens: another pixels-per-inch
// setting, a right edge not right of the left one, or a corner that lies on no monitor.
std::optional<WindowPlacement> StoredPlacement(SettingsStore& store, std::string_view storagePath,
                                               const WindowPlacement& current,
                                               const ScreenLayout& screens);
// Writes the placement under the sized keys of these screens and under the plain keys.
void SavePlacement(SettingsStore& store, std::string_view storagePath,
                   const WindowPlacement& placement, const ScreenLayout& screens);

// A window seen by its form storage.
class StoredWindow {
 public:
  virtual ~StoredWindow() = default;

  virtual WindowPlacement Placement() = 0;
  // Hands a placement to the window system without showing or hiding the window. The window
  // stays where it is put; it is not centred afterwards.
  virtual void SetPlacement(const WindowPlacement& placement) = 0;
  virtual ScreenLayout Screens() = 0;
  // Width and height of the border that the window system draws for this window's kind of
  // border; a maximised window is put that far beyond the screen's corner.
  virtual ScreenPoint BorderSize() = 0;

  enum class PropertyKind { None, Text, List };
  // What a component's property holds; None when the window has no such component or property.
  virtual PropertyKind KindOf(std::string_view component, std::string_view property) = 0;
  virtual std::string Text(std::string_view component, std::string_view property) = 0;
  virtual void SetText(std::string_view component, std::string_view property,
                       const std::string& text) = 0;
  virtual std::vector<std::string> List(std::string_view component, std::string_view property) = 0;
  virtual void SetList(std::string_view component, std::string_view property,
                       const std::vector<std::string>& list) = 0;
  // Puts in a list that another copy of the program changed, keeping what the user picked when
  // the list still holds it; a restore selects nothing, this keeps the selection.
  virtual void UpdateList(std::string_view component, std::string_view property,
                          const std::vector<std::string>& list) {
    SetList(component, property, list);
  }
};

// Restores a window's placement and stored properties when it is first shown, and saves them
// when it closes or is destroyed; each restore and each save is one batch of its store, so the
// file is re-read at most once before and written once after. A form storage that stores nothing
// still runs the batches, which keeps its store in step with the file.
//
// Other copies of the program may change the lists and captions in the file meanwhile. A save
// writes, for each list, what the window did to it since the form storage last read or wrote it
// (its entries added and removed), applied to the file's list of the moment; a caption the window
// did not change takes the file's. The window is then given the result, so a save never drops
// what another copy wrote, and the window shows it.
class FormStorage {
 public:
  struct Options {
    bool placement = false;                   // the window's size and location
    std::span<const SettingKey> storedProps;  // in order; named "Component_Property"
  };

  // Without a store the form storage does nothing.
  FormStorage(SettingsStore* store, StoredWindow& window, Options options,
              std::string_view storagePath = kAppStoragePath);

  // At the window's first show, before the window's own show handler. A restore that fails still
  // puts the maximised position on the border, and then passes the error on.
  void FirstShow();
  // When the window's close has been allowed, and when it is destroyed while the saved flag is
  // clear. Without a restore nothing is saved, but the batch runs all the same.
  void Save();
  // The same save while the window stays open, so that a program that is killed or a session
  // that is lost keeps what the user did; the saved flag stays as it was.
  void SaveNow();
  // Shows what other copies wrote to the file since: each list and caption that the window has
  // not changed since the last restore or save takes the file's value. Writes nothing.
  void Refresh();

  bool Restored() const { return restored_; }
  bool Saved() const { return saved_; }

 private:
  void Restore();
  void RestoreProperties();
  // The stored property at that place in storedProps.
  void RestoreProperty(std::size_t i);
  void SaveProperties();

  SettingsStore* store_;
  StoredWindow& window_;
  Options options_;
  std::string storagePath_;
  bool restored_ = false;
  bool saved_ = false;
  // What each stored property held when the file was last read or written for it, by its place
  // in storedProps; a list or a text, whichever the property is.
  struct Known {
    std::string text;
    std::vector<std::string> list;
  };
  std::vector<std::optional<Known>> known_;
};

}  // namespace tdv
