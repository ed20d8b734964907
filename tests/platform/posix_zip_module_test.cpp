#include <dlfcn.h>
#include <gtest/gtest.h>

#include "archive_zip.h"
#include "native.h"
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

// The archives' manifests name each file by its SHA-256, so a hash that differs from everyone
// else's makes every archive of another build look damaged. Pieces of any size add up to the
// hash of the whole.
TEST(ZipModule, HashesAsSha256DoesWhateverThePieces) {
  struct Case {
    std::vector<std::string> pieces;
    const char* hex;
  };
  const std::string million(1000000, 'a');
  const Case cases[] = {
      {{}, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {{"abc"}, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {{"a", "", "bc"}, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {{"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"},
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {{million.substr(0, 63), million.substr(63)},
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) {
    const auto hash = NativeSha256();
    for (const std::string& piece : c.pieces) hash->Add(piece.data(), piece.size());
    EXPECT_EQ(hash->Hex(), c.hex) << c.pieces.size() << " pieces";
  }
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
      EXPECT_EQ(module.NewSha256(), nullptr);
    }
    EXPECT_FALSE(fs::exists(path));
  }
}

}  // namespace
}  // namespace tdv
