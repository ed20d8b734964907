#include <dlfcn.h>
#include <gtest/gtest.h>

#include "archive_zip.h"
#include "posix_zip_module.h"
#include "test_support.h"

namespace tdv {
namespace {

using namespace tdv::test;

// Kept first in this file: no other test of this program touches the program's own zip library,
// so the module is not loaded before.
TEST(ZipModule, IsLoadedOnTheFirstArchiveAndThenReadsWhatItWrote) {
  EXPECT_EQ(dlopen(TDV_ZIP_MODULE, RTLD_NOW | RTLD_NOLOAD), nullptr)
      << "the module was loaded before any archive";
  TempPrefix prefix;
  const std::string path = (prefix.root() / "a.dornvale").string();
  std::string error;
  auto writer = LibzipLibrary().CreateWriter(path, error);
  ASSERT_TRUE(writer) << error;
  void* loaded = dlopen(TDV_ZIP_MODULE, RTLD_NOW | RTLD_NOLOAD);
  EXPECT_NE(loaded, nullptr);
  if (loaded) dlclose(loaded);
  ASSERT_TRUE(writer->AddBytes("Kaleth/Work/Kaleth.ini", "[Main]\n", error)) << error;
  ASSERT_TRUE(writer->Finish(error)) << error;

  auto reader = LibzipLibrary().OpenReader(path, 10, error);
  ASSERT_TRUE(reader) << error;
  ASSERT_EQ(reader->Entries().size(), 1u);
  EXPECT_EQ(reader->Entries()[0].name, "Kaleth/Work/Kaleth.ini");
  auto entry = reader->Open(0, error);
  ASSERT_TRUE(entry) << error;
  char buffer[64];
  std::size_t got = 0;
  ASSERT_TRUE(entry->Read(buffer, sizeof buffer, got, error)) << error;
  EXPECT_EQ(std::string(buffer, got), "[Main]\n");
}

// A module that is missing, or a library that is no module of ours: every archive fails, saying
// which file and why, and nothing is written.
TEST(ZipModule, ThatCannotBeLoadedFailsEveryArchiveWithItsNameAndTheReason) {
  struct Case {
    const char* file;
    const char* reason;
  };
  const Case cases[] = {
      {"libtdv-zip-not-there.so", "cannot open shared object file"},
      // A library that every build machine has, and that exports no entry of ours.
      {"libz.so.1", "has no tdv_zip_library"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TempPrefix prefix;
    const std::string path = (prefix.root() / "a.dornvale").string();
    ZipModule module(c.file);
    for (int attempt = 0; attempt < 2; ++attempt) {
      std::string readError, writeError;
      EXPECT_EQ(module.OpenReader(path, 10, readError), nullptr);
      EXPECT_EQ(module.CreateWriter(path, writeError), nullptr);
      EXPECT_NE(readError.find(std::string("module ") + c.file + " could not be loaded"),
                std::string::npos)
          << readError;
      EXPECT_NE(readError.find(c.reason), std::string::npos) << readError;
      EXPECT_EQ(writeError, readError);
    }
    EXPECT_FALSE(fs::exists(path));
  }
}

}  // namespace
}  // namespace tdv
