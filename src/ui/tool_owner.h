// What the Tools menu's windows and commands (Earlier Configurations, Compare, Export and Import)
// need of the window they belong to, so that they know it only through this: the services they
// share, the page's profile list, and the page operations they run as the page's own buttons run
// them.
#pragma once

#include <QWidget>
#include <string>
#include <vector>

#include "operations.h"
#include "platform.h"
#include "services.h"
#include "snapshots.h"

namespace tdv {

class ToolOwner {
 public:
  virtual ~ToolOwner() = default;

  virtual Platform& platform() const = 0;
  virtual DialogService& dialogs() const = 0;
  virtual ShellService& shell() const = 0;
  // The window a Tools window is centred on and kept above.
  virtual QWidget& OwnerWindow() = 0;

  // The entries of a page's profile list, in the list's order.
  virtual std::vector<std::string> ListOnPage(int page) const = 0;
  // The entry the page's profile list shows picked; empty when none is.
  virtual std::string PickedOnPage(int page) const = 0;
  // Each runs on the page with the same saving of the lists and the same update of Undo as the
  // page's own buttons.
  virtual OperationResult RestoreOnPage(int page, const Snapshot& snapshot,
                                        const std::string& label) = 0;
  // Picks the entry of a page's profile list and runs the page's Load on it.
  virtual void LoadOnPage(int page, int entry) = 0;
  // Compare's Add to List and Remove from List: entries of the history like any operation.
  virtual void ChangeListOnPage(int page, const std::string& name, bool add) = 0;
  // Takes the copies unpacked into a folder as the page's profile of that name.
  virtual void ImportOnPage(int page, const std::string& name, const std::string& folder) = 0;
  // "Undo Last Change" names what it would undo on the page shown, after the history changed
  // beside the operations.
  virtual void UpdateUndo() = 0;
};

}  // namespace tdv
