// The window's part as a module loaded on first use, so that a command never loads the toolkit
// (its dozens of libraries cost more than the command itself).
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

#include "crash_report.h"
#include "window_part.h"

namespace tdv {
namespace {

// The reporter catches from the program's start, commands included. Without the toolkit its
// reports go to the helper program, until the window's module, once loaded, lends it the box.
[[maybe_unused]] const bool installed = (crash::Install(nullptr), true);

}  // namespace

WindowPart& TheWindowPart() {
  static WindowPart* const part = [] {
    // A bare file name: the search goes through the program's RPATH, never the current folder.
    // The module and the toolkit look up their symbols among themselves first, as they did when
    // the program linked them: behind the program's few libraries every lookup costs more, some
    // three million instructions of a start that takes ninety. The crash reporter, theirs
    // nowhere, they still find in the program.
    void* handle = dlopen(TDV_WINDOW_MODULE, RTLD_NOW | RTLD_LOCAL | TDV_WINDOW_MODULE_BINDING);
    using Entry = WindowPart* (*)();
    // dlsym returns the function as an object pointer; POSIX makes the conversion well defined.
    const auto entry =
        handle ? reinterpret_cast<Entry>(dlsym(handle, kWindowModuleEntry)) : nullptr;
    WindowPart* loaded = entry ? entry() : nullptr;
    if (loaded == nullptr) {
      const char* why = dlerror();
      std::fprintf(stderr, "Tarnwick Dornvale: the window's module %s could not be loaded: %s\n",
                   TDV_WINDOW_MODULE,
                   handle == nullptr && why != nullptr ? why : "it is no module of this program");
      std::exit(EXIT_FAILURE);
    }
    return loaded;
  }();
  return *part;
}

}  // namespace tdv
