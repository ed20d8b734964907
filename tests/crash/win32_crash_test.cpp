// The crash reporter's own part on Windows, with a probe process that fails in each way.
#include <windows.h>

#include <cstring>

#include "crash_checks.h"
#include "win32_test_support.h"

namespace tdv::test {
namespace {

class CrashProbe : public ::testing::Test {
 protected:
  CrashProbe() {
    // The reports go to the user's own local folder, which only a throwaway profile may lose.
    const char* marker = std::getenv("TDV_THROWAWAY_USER_PROFILE");
    const char* local = std::getenv("LOCALAPPDATA");
    if (marker == nullptr || std::string(marker) != "1" || local == nullptr) {
      throw std::runtime_error("Run through ctest, which gives these tests a throwaway profile.");
    }
    ours_ = U8(local) / "Tarnwick Dornvale";
    record_ = fs::temp_directory_path() / ("tdv-box-" + std::to_string(::GetCurrentProcessId()));
    ::SetEnvironmentVariableW(L"TDV_BOX_RECORD", record_.wstring().c_str());
    Clear();
  }
  ~CrashProbe() override { Clear(); }

  void Clear() {
    std::error_code ignored;
    fs::remove_all(ours_, ignored);
    fs::remove(record_, ignored);
  }

  fs::path ours_;
  fs::path record_;
};

TEST_F(CrashProbe, ReportsStructuredExceptionsAbortAndEscapedExceptions) {
  const std::string access = "Fatal exception 0xC0000005 (Access violation)";
  const std::string thrown =
      "Exception std::runtime_error:\nthrown \"out\" of main, na\xC3\xAFve \\";
  struct Case {
    const char* mode;
    bool blocked;  // the report folder cannot be made
    std::string what;
    std::string detail;
    DWORD exitCode;
  };
  const std::vector<Case> cases = {
      {"null", false, access, "Writing address 0x0000000000000000\n", 0xC0000005},
      {"overflow", false, "Fatal exception 0xC00000FD (Stack overflow)", "", 0xC00000FD},
      {"abort", false, "Aborted", "", 3},
      {"throw", false, thrown, "", 1},
      {"null", true, access, "", 0xC0000005},
      {"throw", true, thrown, "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + (c.blocked ? ", blocked" : ""));
    Clear();
    if (c.blocked) std::ofstream(ours_) << "not a folder";
    ChildProcess probe(ProgramFolder() / "crash_probe.exe",
                       std::wstring(c.mode, c.mode + std::strlen(c.mode)));
    const long code = probe.Wait(std::chrono::seconds(30));
    EXPECT_EQ(static_cast<DWORD>(code), c.exitCode) << std::hex << code;
    ExpectReported(ours_ / "crash reports", !c.blocked, probe.id(), c.what, c.detail, record_);
  }
}

}  // namespace
}  // namespace tdv::test
