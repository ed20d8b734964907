#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "CheckPrevious5.h"

namespace tdv {
namespace {

// Records shared by the "processes" of one test. A record lives while a view holds it, as named
// shared memory does, and every access must happen under the name's lock.
class MemoryRecords : public InstanceRecordSystem {
 public:
  struct Record {
    TInstanceInfo info;
    int holders = 0;
  };
  std::map<std::string, Record> records;
  std::map<std::string, bool> locked;
  std::vector<std::string> opened;
  std::vector<std::uint32_t> activated;
  std::vector<std::string> violations;
  bool failOpen = false;

  // Another process that holds the record with the given contents.
  void HeldElsewhere(const std::string& name, TInstanceInfo info) { records[name] = {info, 1}; }

  std::unique_ptr<SharedRecordLock> Lock(const std::string& name) override {
    if (locked[name]) violations.push_back("lock taken twice");
    locked[name] = true;
    return std::make_unique<Held>(*this, name);
  }

  std::unique_ptr<SharedRecordView> OpenOrCreate(const std::string& name) override {
    Check(name, "open");
    if (failOpen) throw EOSError(8, "Not enough memory resources are available.");
    opened.push_back(name);
    auto [it, created] = records.try_emplace(name);
    ++it->second.holders;
    return std::make_unique<View>(*this, name, !created);
  }

  void Activate(std::uint32_t handle) override {
    for (const auto& [name, on] : locked) {
      if (on) violations.push_back("activated under the lock");
    }
    activated.push_back(handle);
  }

 private:
  void Check(const std::string& name, const char* what) {
    if (!locked[name]) violations.push_back(std::string(what) + " outside the lock");
  }

  struct Held : SharedRecordLock {
    Held(MemoryRecords& s, std::string n) : sys(s), name(std::move(n)) {}
    ~Held() override { sys.locked[name] = false; }
    MemoryRecords& sys;
    std::string name;
  };

  struct View : SharedRecordView {
    View(MemoryRecords& s, std::string n, bool e) : sys(s), name(std::move(n)), existed(e) {}
    ~View() override {
      if (--sys.records[name].holders == 0) sys.records.erase(name);
    }
    bool Existed() const override { return existed; }
    TInstanceInfo Read() const override {
      sys.Check(name, "read");
      return sys.records[name].info;
    }
    void Write(const TInstanceInfo& info) override {
      sys.Check(name, "write");
      sys.records[name].info = info;
    }
    MemoryRecords& sys;
    std::string name;
    bool existed;
  };
};

constexpr std::uint32_t kOwn = 0x5A17C0DE;
constexpr std::uint32_t kOther = 0x00BEEF01;
const std::string kName(kInstanceMappingName);

struct GuardCase {
  const char* what;
  bool heldElsewhere;       // the record exists, held by another process
  TInstanceInfo before;     // its contents then
  std::string mappingName;  // as passed to the guard
  std::int32_t maxInstances;
  bool handsOver;
  TInstanceInfo afterStart;
  std::vector<std::uint32_t> activated;
  TInstanceInfo afterRelease;  // while the other process still holds the record
};

TEST(ActivatePreviousInstance, FollowsTheRecord) {
  const std::vector<GuardCase> cases = {
      {"first start creates and registers", false, {}, kName, 1, false, {kOwn, 1}, {}, {}},
      {"second start hands over and leaves the record",
       true,
       {kOther, 1},
       kName,
       1,
       true,
       {kOther, 1},
       {kOther},
       {kOther, 1}},
      {"a count above the maximum hands over too",
       true,
       {kOther, 7},
       kName,
       1,
       true,
       {kOther, 7},
       {kOther},
       {kOther, 7}},
      {"a stored handle of 0 activates nothing and still ends",
       true,
       {0, 1},
       kName,
       1,
       true,
       {0, 1},
       {},
       {0, 1}},
      {"a record held with count 0 registers afresh",
       true,
       {kOther, 0},
       kName,
       1,
       false,
       {kOwn, 1},
       {},
       {0, 0}},
      {"the comparison is signed", true, {kOther, -1}, kName, 1, false, {kOwn, 0}, {}, {0, -1}},
      {"below the maximum the newer handle replaces the stored one",
       true,
       {kOther, 1},
       kName,
       2,
       false,
       {kOwn, 2},
       {},
       {0, 1}},
      {"maximum 0 with an existing record hands over",
       true,
       {kOther, 0},
       kName,
       0,
       true,
       {kOther, 0},
       {kOther},
       {kOther, 0}},
      {"maximum 0 with a fresh record registers", false, {}, kName, 0, false, {kOwn, 1}, {}, {}},
      {"every backslash becomes an underscore",
       false,
       {},
       "Local\\a\\\\b",
       1,
       false,
       {kOwn, 1},
       {},
       {}},
  };
  for (const GuardCase& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryRecords sys;
    std::string used = c.mappingName;
    for (char& ch : used) {
      if (ch == '\\') ch = '_';
    }
    if (c.heldElsewhere) sys.HeldElsewhere(used, c.before);
    {
      InstanceGuard guard(sys);
      EXPECT_EQ(guard.ActivatePreviousInstance(kOwn, c.mappingName, c.maxInstances), c.handsOver);
      EXPECT_EQ(sys.opened, std::vector<std::string>{used});
      EXPECT_EQ(sys.records.at(used).info, c.afterStart);
      EXPECT_EQ(sys.activated, c.activated);
      guard.Release();
      if (c.heldElsewhere) {
        EXPECT_EQ(sys.records.at(used).info, c.afterRelease);
      } else {
        EXPECT_EQ(sys.records.count(used), 0u) << "the last holder's release discards the record";
      }
      guard.Release();  // a second release changes nothing
      if (c.heldElsewhere) {
        EXPECT_EQ(sys.records.at(used).info, c.afterRelease);
      }
    }
    for (const auto& v : sys.violations) ADD_FAILURE() << v;
  }
}

TEST(ActivatePreviousInstance, CopiesStartingAndEndingInTurn) {
  MemoryRecords sys;
  auto first = std::make_unique<InstanceGuard>(sys);
  EXPECT_FALSE(first->ActivatePreviousInstance(kOwn, kName, 1));

  {
    InstanceGuard second(sys);
    EXPECT_TRUE(second.ActivatePreviousInstance(kOther, kName, 1));
    EXPECT_EQ(sys.activated, std::vector<std::uint32_t>{kOwn});
  }  // the handing-over copy terminates
  EXPECT_EQ(sys.records.at(kName).info, (TInstanceInfo{kOwn, 1}));

  // A copy that ends after a newer one took the stored handle leaves that handle alone.
  auto newer = std::make_unique<InstanceGuard>(sys);
  EXPECT_FALSE(newer->ActivatePreviousInstance(kOther, kName, 2));
  EXPECT_EQ(sys.records.at(kName).info, (TInstanceInfo{kOther, 2}));
  first.reset();
  EXPECT_EQ(sys.records.at(kName).info, (TInstanceInfo{kOther, 1}));
  newer.reset();
  EXPECT_TRUE(sys.records.empty());

  // After the only copy ended normally the record is gone and the next start registers afresh.
  {
    InstanceGuard only(sys);
    EXPECT_FALSE(only.ActivatePreviousInstance(kOwn, kName, 1));
  }
  EXPECT_TRUE(sys.records.empty());
  InstanceGuard next(sys);
  EXPECT_FALSE(next.ActivatePreviousInstance(kOther, kName, 1));
  EXPECT_EQ(sys.records.at(kName).info, (TInstanceInfo{kOther, 1}));
  EXPECT_TRUE(sys.violations.empty());
}

TEST(ActivatePreviousInstance, AFailureToOpenRaisesTheSystemError) {
  MemoryRecords sys;
  sys.failOpen = true;
  InstanceGuard guard(sys);
  try {
    guard.ActivatePreviousInstance(kOwn, kName, 1);
    FAIL() << "no exception";
  } catch (const EOSError& e) {
    EXPECT_EQ(e.ErrorCode(), 8u);
    EXPECT_STREQ(e.what(), "System Error.  Code: 8.\nNot enough memory resources are available.");
  }
  EXPECT_FALSE(sys.locked[kName]) << "the lock is given back when the open fails";
  guard.Release();
  EXPECT_TRUE(sys.records.empty());
}

TEST(InstanceRecord, BytesAreLittleEndianAndTheCountSigned) {
  const TInstanceInfo info{0x04030201, -2};
  const InstanceInfoBytes bytes{1, 2, 3, 4, 0xFE, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(EncodeInstanceInfo(info), bytes);
  EXPECT_EQ(DecodeInstanceInfo(bytes), info);
}

TEST(OrderCopies, OwnSessionFirstThenTheNewest) {
  const std::vector<CopyOnFolder> copies{
      {"x11:0", 10, 1}, {"ssh", 30, 2}, {"x11:1", 20, 3}, {"ssh", 5, 4}};
  EXPECT_EQ(OrderCopies(copies, "ssh"), (std::vector<std::uint32_t>{2, 4, 3, 1}));
  // A session without a window of its own: the newest, whichever session it shows in.
  EXPECT_EQ(OrderCopies(copies, "none"), (std::vector<std::uint32_t>{2, 3, 1, 4}));
  EXPECT_TRUE(OrderCopies({}, "ssh").empty());
}

TEST(OSErrorMessage, NamesTheCodeAndTheSystemText) {
  EXPECT_EQ(OSErrorMessage(20, "Not a directory"), "System Error.  Code: 20.\nNot a directory");
  EXPECT_EQ(OSErrorMessage(0, ""), "A call to an OS function failed");
  EXPECT_EQ(OSErrorMessage(0, "Success"), "A call to an OS function failed");
}

}  // namespace
}  // namespace tdv
