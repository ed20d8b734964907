// Archives on real files: profiles exported and imported back byte for byte, the import a step of
// the history, and a table of hostile archives, each built byte by byte here and each refused
// with the entry and the reason, with nothing written anywhere.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>

#include "archive.h"
#include "archive_zip.h"
#include "snapshots.h"
#include "test_support.h"

namespace tdv {
namespace {

using namespace tdv::test;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The checks only need the same digest on both sides; SHA-256 itself is the front door's.
class FoldHash : public Sha256 {
 public:
  void Add(const char* bytes, std::size_t size) override {
    for (std::size_t i = 0; i < size; ++i) {
      value_ = (value_ ^ static_cast<unsigned char>(bytes[i])) * 1099511628211ull;
    }
  }
  std::string Hex() override {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value_));
    return std::string(text) + text + text + text;
  }

 private:
  std::uint64_t value_ = 14695981039346656037ull;
};

std::string HashOf(const std::string& bytes) {
  FoldHash hash;
  hash.Add(bytes.data(), bytes.size());
  return hash.Hex();
}

// One entry of a zip written byte by byte, so that every field can be what an attacker makes it.
struct RawEntry {
  RawEntry(std::string n, std::string d) : name(std::move(n)), data(std::move(d)) {}
  std::string name;
  std::string data;
  bool deflate = true;
  std::uint16_t flags = 0x0800;  // UTF-8 names
  std::optional<std::uint16_t> method;
  std::optional<std::uint32_t> crc;
  std::optional<std::uint32_t> declaredSize;
  std::uint8_t system = 3;  // Unix
  std::uint32_t external = 0100644u << 16;
};

void Put16(std::string& out, std::uint32_t v) {
  out += static_cast<char>(v & 0xff);
  out += static_cast<char>((v >> 8) & 0xff);
}
void Put32(std::string& out, std::uint32_t v) {
  Put16(out, v & 0xffff);
  Put16(out, v >> 16);
}

std::string Deflate(const std::string& data) {
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, static_cast<uLong>(data.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::string Zip(const std::vector<RawEntry>& entries) {
  std::string out, central;
  for (const RawEntry& e : entries) {
    const std::string packed = e.deflate ? Deflate(e.data) : e.data;
    const std::uint16_t method = e.method.value_or(e.deflate ? 8 : 0);
    const std::uint32_t crc = e.crc.value_or(static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(e.data.data()), static_cast<uInt>(e.data.size()))));
    const auto size = e.declaredSize.value_or(static_cast<std::uint32_t>(e.data.size()));
    const auto offset = static_cast<std::uint32_t>(out.size());
    auto header = [&](std::string& to, bool local) {
      Put32(to, local ? 0x04034b50 : 0x02014b50);
      if (!local) Put16(to, (e.system << 8) | 20);
      Put16(to, 20);
      Put16(to, e.flags);
      Put16(to, method);
      Put16(to, 0);
      Put16(to, 0x21);
      Put32(to, crc);
      Put32(to, static_cast<std::uint32_t>(packed.size()));
      Put32(to, size);
      Put16(to, static_cast<std::uint32_t>(e.name.size()));
      Put16(to, 0);
      if (!local) {
        Put16(to, 0);
        Put16(to, 0);
        Put16(to, 0);
        Put32(to, e.external);
        Put32(to, offset);
      }
      to += e.name;
    };
    header(out, true);
    out += packed;
    header(central, false);
  }
  const auto centralAt = static_cast<std::uint32_t>(out.size());
  out += central;
  Put32(out, 0x06054b50);
  Put32(out, 0);
  Put16(out, static_cast<std::uint32_t>(entries.size()));
  Put16(out, static_cast<std::uint32_t>(entries.size()));
  Put32(out, static_cast<std::uint32_t>(central.size()));
  Put32(out, centralAt);
  Put16(out, 0);
  return out;
}

// An archive as this program writes it, of Kaleth's "Work" with two files.
struct Fixture {
  std::vector<ArchiveFile> files = {{"Kaleth.ini", 0, {}}, {"KalethMRU.cfg", 0, {}}};
  std::vector<std::string> data = {"[Main]\nZoom=2\n", "recent=a.png\n"};
  std::vector<RawEntry> Entries(const std::string& manifestExtra = {}) {
    ArchiveContents contents{"Tarnwick Dornvale", "6.14.0.0", "2026-01-01T00:00:00Z", {}};
    ArchiveProfile work{&Kaleth(), "Work", {}};
    for (std::size_t i = 0; i < files.size(); ++i) {
      work.files.push_back({files[i].name, data[i].size(), HashOf(data[i])});
    }
    contents.profiles.push_back(work);
    std::vector<RawEntry> entries = {
        {std::string(kArchiveManifestName), FormatArchiveManifest(contents) + manifestExtra}};
    for (std::size_t i = 0; i < files.size(); ++i) {
      entries.push_back({"Kaleth/Work/" + files[i].name, data[i]});
    }
    return entries;
  }
};

class Archive : public ::testing::Test {
 protected:
  TempPrefix prefix;
  fs::path live = prefix.LiveFolder();
  FaultyPlatform platform;
  ScriptedDialogs dialogs;
  RecordingWindow window;
  OperationContext ctx{platform, dialogs, window};
  ArchiveTools tools{platform, LibzipLibrary(), [] { return std::make_unique<FoldHash>(); },
                     nullptr, "6.14.0.0"};
  fs::path outside = prefix.root() / "outside";
  // The program's own local folder is there on any computer that ran it: the history lives in it.
  bool local = fs::create_directories(U8(platform.UserLocalDataFolder()) / "Tarnwick Dornvale");

  fs::path Profile(const Companion& row, const std::string& name) {
    return live / "Profiles" / std::string(row.profileFolder) / U8(name);
  }
  std::string Path(const fs::path& p) { return Utf8(p); }
  // Every file under the prefix but the archives themselves, with its bytes.
  std::set<std::string> Everything() {
    std::set<std::string> all;
    for (const auto& e : fs::recursive_directory_iterator(prefix.root())) {
      if (e.path().parent_path() == outside) continue;
      all.insert(Utf8(fs::relative(e.path(), prefix.root())) +
                 (e.is_regular_file() ? "=" + ReadFile(e.path()) : "/"));
    }
    return all;
  }
  // The archive read, then every profile of it unpacked: the first refusal.
  std::optional<ArchiveRefusal> Import(const fs::path& archive, std::string* staging = nullptr) {
    ArchiveContents contents;
    if (auto refusal = ReadArchive(tools, Path(archive), contents)) return refusal;
    std::vector<std::size_t> all;
    for (std::size_t i = 0; i < contents.profiles.size(); ++i) all.push_back(i);
    const std::string folder = NewStagingFolder(platform);
    if (staging) *staging = folder;
    return ExtractProfiles(tools, Path(archive), contents, all, folder);
  }
};

TEST_F(Archive, ExportedProfilesComeBackByteForByteAndAnImportOverIsUndone) {
  WriteFile(Profile(Kaleth(), "Work") / "Kaleth.ini", "[Main]\nZoom=2\n");
  WriteFile(Profile(Kaleth(), "Work") / "KalethWindowColumnStates.ini", std::string("\0\1\2", 3));
  // Deflate packs this a thousand times smaller: the import must still take what export wrote.
  const std::string blank(4u << 20, '\0');
  WriteFile(Profile(Kaleth(), "Work") / "KalethToolBarSettings.cfg", blank);
  WriteFile(Profile(Trennic(), "Zuhause Ä") / "Brisell.txt", "brisell");
  fs::create_directories(Profile(Trennic(), "Empty"));
  const fs::path archive = outside / "All Profiles.dornvale";
  fs::create_directories(outside);
  ArchiveContents written;
  ASSERT_EQ(
      ExportProfiles(tools, {{&Kaleth(), "Work"}, {&Trennic(), "Zuhause Ä"}, {&Trennic(), "Empty"}},
                     Path(archive), &written),
      std::nullopt);
  ASSERT_EQ(written.profiles.size(), 2u);  // a profile without files is left out

  // On another computer: nothing there yet.
  fs::remove_all(live / "Profiles");
  ArchiveContents contents;
  ASSERT_EQ(ReadArchive(tools, Path(archive), contents), std::nullopt);
  ASSERT_EQ(contents.profiles.size(), 2u);
  EXPECT_EQ(contents.profiles[0].name, "Work");
  EXPECT_EQ(contents.profiles[1].name, "Zuhause Ä");
  EXPECT_EQ(contents.version, "6.14.0.0");
  const std::string staging = NewStagingFolder(platform);
  ASSERT_EQ(ExtractProfiles(tools, Path(archive), contents, {0, 1}, staging), std::nullopt);
  MemoryPage kaleth, trennic;
  kaleth.items = {"Old"};
  kaleth.caption = "Current Profile: Old";
  EXPECT_EQ(ImportProfile(Kaleth(), kaleth, ctx, "Work", JoinPath(staging, "0")).outcome,
            Outcome::Done);
  EXPECT_EQ(ImportProfile(Trennic(), trennic, ctx, "Zuhause Ä", JoinPath(staging, "1")).outcome,
            Outcome::Done);
  EXPECT_THAT(kaleth.items, ElementsAre("Old", "Work"));
  EXPECT_EQ(kaleth.caption, "Current Profile: Old");
  EXPECT_THAT(trennic.items, ElementsAre("Zuhause Ä"));
  EXPECT_EQ(ReadFile(Profile(Kaleth(), "Work") / "Kaleth.ini"), "[Main]\nZoom=2\n");
  EXPECT_EQ(ReadFile(Profile(Kaleth(), "Work") / "KalethWindowColumnStates.ini"),
            std::string("\0\1\2", 3));
  EXPECT_EQ(ReadFile(Profile(Kaleth(), "Work") / "KalethToolBarSettings.cfg"), blank);
  EXPECT_FALSE(fs::exists(Profile(Kaleth(), "Work") / "KalethMRU.cfg"));
  EXPECT_EQ(ReadFile(Profile(Trennic(), "Zuhause Ä") / "Brisell.txt"), "brisell");

  // The same archive over a profile that changed since: replaced whole, and undone.
  WriteFile(Profile(Kaleth(), "Work") / "Kaleth.ini", "changed");
  WriteFile(Profile(Kaleth(), "Work") / "KalethMRU.cfg", "only here");
  EXPECT_EQ(ImportProfile(Kaleth(), kaleth, ctx, "Work", JoinPath(staging, "0")).outcome,
            Outcome::Done);
  EXPECT_EQ(ReadFile(Profile(Kaleth(), "Work") / "Kaleth.ini"), "[Main]\nZoom=2\n");
  EXPECT_FALSE(fs::exists(Profile(Kaleth(), "Work") / "KalethMRU.cfg"));
  EXPECT_THAT(kaleth.items, ElementsAre("Old", "Work"));
  EXPECT_EQ(UndoText(ListSnapshots(platform, Kaleth()).front()), "Undo Import of 'Work'");
  EXPECT_EQ(UndoLastChange(Kaleth(), kaleth, ctx).outcome, Outcome::Done);
  EXPECT_EQ(ReadFile(Profile(Kaleth(), "Work") / "Kaleth.ini"), "changed");
  EXPECT_EQ(ReadFile(Profile(Kaleth(), "Work") / "KalethMRU.cfg"), "only here");
  // Undoing the first import takes the new profile away again, list entry and all.
  EXPECT_EQ(UndoLastChange(Kaleth(), kaleth, ctx).outcome, Outcome::Done);
  EXPECT_FALSE(fs::exists(Profile(Kaleth(), "Work")));
  EXPECT_THAT(kaleth.items, ElementsAre("Old"));
  EXPECT_TRUE(dialogs.notices.empty());
}

TEST_F(Archive, AnArchiveBeyondTheFreeSpaceIsRefusedBeforeAnythingIsWritten) {
  Fixture fixture;
  fs::create_directories(outside);
  WriteFile(outside / "a.dornvale", Zip(fixture.Entries()));
  tools.freeSpace = [](const std::string&) { return std::optional<std::uint64_t>(10); };
  const auto before = Everything();
  std::string staging;
  const auto refusal = Import(outside / "a.dornvale", &staging);
  ASSERT_TRUE(refusal);
  EXPECT_THAT(refusal->reason, HasSubstr("bytes free"));
  EXPECT_EQ(Everything(), before);
}

TEST_F(Archive, HostileArchivesAreRefusedNamingTheEntryAndNothingIsWritten) {
  struct Case {
    const char* what;
    std::function<std::string(Fixture&)> build;
    std::string entry;  // empty: the archive itself
    std::string reason;
  };
  const auto with = [](std::function<void(std::vector<RawEntry>&)> change) {
    return [change](Fixture& f) {
      auto entries = f.Entries();
      change(entries);
      return Zip(entries);
    };
  };
  const std::string zeros(40u << 20, '\0');
  const std::vector<Case> cases = {
      {"path traversal", with([](auto& e) { e[1].name = "Kaleth/../../Kaleth.ini"; }),
       "Kaleth/../../Kaleth.ini", "leads out of its folder"},
      {"absolute path", with([](auto& e) { e[1].name = "/Kaleth/Work/Kaleth.ini"; }),
       "/Kaleth/Work/Kaleth.ini", "absolute path"},
      {"backslash", with([](auto& e) { e[1].name = "Kaleth\\Work\\Kaleth.ini"; }),
       "Kaleth\\Work\\Kaleth.ini", "backslash"},
      {"symbolic link", with([](auto& e) { e[1].external = 0120777u << 16; }),
       "Kaleth/Work/Kaleth.ini", "symbolic link"},
      {"device", with([](auto& e) { e[1].external = 0020666u << 16; }), "Kaleth/Work/Kaleth.ini",
       "device"},
      {"folder entry", with([](auto& e) {
         e.push_back({"Kaleth/Work/", ""});
       }),
       "Kaleth/Work/", "folder"},
      {"duplicate", with([](auto& e) { e.push_back(e[1]); }), "Kaleth/Work/Kaleth.ini", "twice"},
      {"case twin", with([](auto& e) {
         e.push_back(e[1]);
         e.back().name = "Kaleth/work/Kaleth.ini";
       }),
       "Kaleth/work/Kaleth.ini", "only in letter case"},
      {"not the companion's file", with([](auto& e) { e[1].name = "Kaleth/Work/autorun.exe"; }),
       "Kaleth/Work/autorun.exe", "not one of the files Kaleth keeps"},
      {"unusable profile name", with([](auto& e) { e[1].name = "Kaleth/ ../Kaleth.ini"; }),
       "Kaleth/ ../Kaleth.ini", "not usable"},
      {"Unicode case twin", with([](auto& e) {
         e[1].name = "Kaleth/\xC3\x84rger/Kaleth.ini";
         e.push_back(e[1]);
         e.back().name = "Kaleth/\xC3\xA4rger/Kaleth.ini";
       }),
       "Kaleth/\xC3\xA4rger/Kaleth.ini", "only in letter case or in how its accents"},
      {"decomposed twin", with([](auto& e) {
         e[1].name = "Kaleth/Caf\xC3\xA9/Kaleth.ini";
         e.push_back(e[1]);
         e.back().name = "Kaleth/Cafe\xCC\x81/Kaleth.ini";
       }),
       "Kaleth/Cafe\xCC\x81/Kaleth.ini", "how its accents are written"},
      {"blank at the end", with([](auto& e) { e[1].name = "Kaleth/Imp /Kaleth.ini"; }),
       "Kaleth/Imp /Kaleth.ini", "not usable: it ends with a space"},
      {"dots at the end", with([](auto& e) { e[1].name = "Kaleth/Imp../Kaleth.ini"; }),
       "Kaleth/Imp../Kaleth.ini", "not usable: it ends with a dot"},
      {"device name", with([](auto& e) { e[1].name = "Kaleth/con.txt/Kaleth.ini"; }),
       "Kaleth/con.txt/Kaleth.ini", "keeps the name CON for a device"},
      {"shows blank", with([](auto& e) { e[1].name = "Kaleth/\xE2\x80\x8B/Kaleth.ini"; }),
       "Kaleth/\xE2\x80\x8B/Kaleth.ini", "shows as blank"},
      {"encrypted", with([](auto& e) { e[1].flags |= 1; }), "Kaleth/Work/Kaleth.ini", "encrypted"},
      {"unknown compression", with([](auto& e) {
         e[1].deflate = false;
         e[1].method = 12;
       }),
       "Kaleth/Work/Kaleth.ini", "method other than deflate"},
      {"bad CRC", with([](auto& e) { e[1].crc = 0x12345678; }), "Kaleth/Work/Kaleth.ini", "CRC"},
      {"checksum differs from the manifest",
       [](Fixture& f) {
         auto entries = f.Entries();
         entries[2].data = "recent=b.png\n";  // same size, other bytes
         return Zip(entries);
       },
       "Kaleth/Work/KalethMRU.cfg", "SHA-256"},
      {"oversize", with([](auto& e) { e[1].declaredSize = 3u << 30; }), "Kaleth/Work/Kaleth.ini",
       "larger than the limit"},
      {"zip bomb declaring more than deflate can hold", with([&zeros](auto& e) {
         // 40 MiB of zeros deflate to some 40 KiB; the directory claims 1 GiB.
         e[1].data = zeros;
         e[1].declaredSize = 1u << 30;
       }),
       "Kaleth/Work/Kaleth.ini", "zip bomb"},
      {"zip bomb declaring a small size",
       [&zeros](Fixture& f) {
         f.data[0] = zeros;
         auto entries = f.Entries();
         // The manifest and the directory both claim 1000 bytes.
         Fixture small;
         small.data[0] = std::string(1000, '\0');
         entries[0] = small.Entries()[0];
         entries[1].declaredSize = 1000;
         return Zip(entries);
       },
       "Kaleth/Work/Kaleth.ini", ""},
      {"entry the manifest does not list", with([](auto& e) {
         e.push_back({"Kaleth/Other/Kaleth.ini", "x"});
       }),
       "Kaleth/Other/Kaleth.ini", "does not list"},
      {"manifest lists a missing entry", with([](auto& e) { e.pop_back(); }),
       "Kaleth/Work/KalethMRU.cfg", "does not hold it"},
      {"no manifest", with([](auto& e) { e.erase(e.begin()); }), "manifest.txt", "missing"},
      {"manifest naming a file of another companion",
       [](Fixture& f) {
         return Zip(f.Entries("file\tTrennic.ini\t1\t" + std::string(64, 'a') + "\n"));
       },
       "manifest.txt", "not one of Kaleth's"},
      {"100,000 entries",
       [](Fixture& f) {
         auto entries = f.Entries();
         for (int i = 0; i < 100000; ++i) {
           entries.push_back({"Kaleth/P" + std::to_string(i) + "/Kaleth.ini", ""});
           entries.back().deflate = false;
         }
         return Zip(entries);
       },
       "", "entries"},
      {"truncated",
       [](Fixture& f) {
         const std::string whole = Zip(f.Entries());
         return whole.substr(0, whole.size() / 2);
       },
       "", "zip"},
  };
  fs::create_directories(outside);
  WriteFile(Profile(Kaleth(), "Work") / "Kaleth.ini", "mine");
  const auto before = Everything();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture fixture;
    const fs::path archive = outside / "hostile.dornvale";
    WriteFile(archive, c.build(fixture));
    std::string staging;
    const auto refusal = Import(archive, &staging);
    EXPECT_TRUE(refusal);
    if (!refusal) continue;
    EXPECT_EQ(refusal->entry, c.entry.empty() ? Path(archive) : c.entry);
    EXPECT_THAT(refusal->reason, HasSubstr(c.reason));
    EXPECT_THAT(ImportRefusalNotice(Path(archive), *refusal), HasSubstr(refusal->entry));
    EXPECT_EQ(Everything(), before);
  }
  // The untouched fixture itself is taken: the table's refusals come from what each case breaks.
  Fixture fixture;
  WriteFile(outside / "fine.dornvale", Zip(fixture.Entries()));
  EXPECT_EQ(Import(outside / "fine.dornvale"), std::nullopt);
}

}  // namespace
}  // namespace tdv
