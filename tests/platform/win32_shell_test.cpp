#include <gtest/gtest.h>

#include "native.h"
#include "test_support.h"
#include "win32_test_support.h"

namespace tdv {
namespace {

using namespace tdv::test;
using namespace std::chrono_literals;

// Makes the child program the opener of a file type of our own, in the throwaway profile's
// registry, and takes it away again. Windows reads a user's own file types from HKCU; Wine reads
// only the machine's, so the type goes to both.
class FileType {
 public:
  FileType(const std::wstring& extension, const std::wstring& command) : extension_(extension) {
    for (const auto& [root, base] : kPlaces) {
      Set(root, base + extension, L"tdvtest.document");
      Set(root, base + L"tdvtest.document\\shell\\open\\command", command);
    }
  }
  ~FileType() {
    for (const auto& [root, base] : kPlaces) {
      ::RegDeleteTreeW(root, (base + extension_).c_str());
      ::RegDeleteTreeW(root, (base + L"tdvtest.document").c_str());
    }
  }

 private:
  static inline const std::pair<HKEY, std::wstring> kPlaces[] = {
      {HKEY_CURRENT_USER, L"Software\\Classes\\"}, {HKEY_CLASSES_ROOT, L""}};

  static void Set(HKEY root, const std::wstring& key, const std::wstring& value) {
    HKEY k = nullptr;
    if (::RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr) !=
        ERROR_SUCCESS) {
      return;
    }
    ::RegSetValueExW(k, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                     static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    ::RegCloseKey(k);
  }
  std::wstring extension_;
};

TEST(NativeShell, OpensADocumentWithItsProgramAndParameters) {
  TempPrefix prefix;
  const fs::path record = prefix.root() / "opened.txt";
  const fs::path document = prefix.root() / U8("Readme \xC3\xA9.tdvtest");
  WriteFile(document, "x");
  const FileType type(L".tdvtest", L"\"" + ChildProgram().wstring() + L"\" record \"" +
                                       record.wstring() + L"\" \"%1\" %*");

  ShellRequest request;
  request.target = Utf8(document);
  request.parameters = "--first second";
  request.showCommand = 3;
  NativeShell().Open(request);

  ASSERT_TRUE(Eventually([&] { return !ReadFile(record).empty(); }, 20s))
      << "the shell did not start the document's program";
  const std::string line = ReadFile(record);
  EXPECT_NE(line.find(Utf8(document)), std::string::npos) << line;
  EXPECT_NE(line.find("--first second"), std::string::npos) << line;
}

}  // namespace
}  // namespace tdv
