// Opening documents and addresses on Windows: the shell's own ShellExecuteW, whose result is not
// examined; whatever the shell shows is all the user sees.
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include "native.h"
#include "win32_support.h"

namespace tdv {
namespace {

using win32::Wide;

class Win32Shell final : public ShellService {
 public:
  void Open(const ShellRequest& request) override {
    const std::wstring verb = Wide(request.verb);
    const std::wstring target = Wide(request.target);
    // None and an empty text are different requests to the shell: no pointer, or one to "".
    const std::wstring parameters = request.parameters ? Wide(*request.parameters) : L"";
    ::ShellExecuteW(reinterpret_cast<HWND>(request.ownerWindow), verb.c_str(), target.c_str(),
                    request.parameters ? parameters.c_str() : nullptr, nullptr,
                    request.showCommand);
  }
};

}  // namespace

ShellService& NativeShell() {
  static Win32Shell shell;
  return shell;
}

}  // namespace tdv
