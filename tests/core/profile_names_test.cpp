#include "profile_names.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tdv {
namespace {

using ::testing::HasSubstr;

// Every refusal names its problem: an empty reason would read "is not usable: ." to the user.
TEST(ProfileNameRules, NewNamesAreRefusedWithTheirProblem) {
  const std::string smile = "\xF0\x9F\x98\x80";  // two UTF-16 units, as the name field counts
  std::string smiles;
  for (int i = 0; i < 25; ++i) smiles += smile;
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Work", ""},
      {"Caf\xC3\xA9", ""},
      {std::string(50, 'x'), ""},
      {smiles, ""},
      {std::string(51, 'x'), "longer than 50 characters"},
      {smiles + "x", "longer than 50 characters"},
      {"Work.", "ends with a dot"},
      {"Imp..", "ends with a dot"},
      {" Imp", "begins with a space"},
      {"Imp ", "ends with a space"},
      {"a:b", "the character ':'"},
      {"..", "no character other than dots and spaces"},
      {"CON", "the name CON for a device"},
      {"con", "the name CON for a device"},
      {"Con.txt", "the name CON for a device"},
      {"nul.tar.gz", "the name NUL for a device"},
      {"AUX .log", "the name AUX for a device"},
      {"com1", "the name COM1 for a device"},
      {"LPT9", "the name LPT9 for a device"},
      {"conin$", "the name CONIN$ for a device"},
      {"CONOUT$.txt", "the name CONOUT$ for a device"},
      {"COM\xC2\xB9", "for a device"},
      {"CONSOLE", ""},
      {"COM10", ""},
      {"con-txt", ""},
      {".con", ""},
      {"\xC2\xA0", "shows as blank"},                  // no-break space
      {"\xE3\x80\x80", "shows as blank"},              // ideographic space
      {"\xE2\x80\x8B", "shows as blank"},              // zero-width space
      {"\xEF\xBB\xBF\xE2\x81\xA0", "shows as blank"},  // byte order mark, word joiner
      {"\xE3\x85\xA4", "shows as blank"},              // Hangul filler
      {".\xE2\x80\x8B", "shows as blank"},
      {"\xC2\xA0x", ""},
      {"bad\xFF", "not valid UTF-8"},
      {"\xC0\xAF", "not valid UTF-8"},      // an overlong "/"
      {"\xED\xA0\x80", "not valid UTF-8"},  // a lone surrogate
      {"Caf\xC3", "not valid UTF-8"},
  };
  for (const auto& [name, problem] : cases) {
    SCOPED_TRACE(name);
    const std::string reason = NewNameReason(name);
    if (problem.empty()) {
      EXPECT_EQ(reason, "");
    } else {
      EXPECT_THAT(reason, HasSubstr(problem));
      EXPECT_THAT(UnusableNameNotice(name), HasSubstr(problem));
    }
  }
}

// Profiles that exist keep being found, whatever a new name may no longer be.
TEST(ProfileNameRules, OnlyTheFolderRulesHoldForExistingNames) {
  const std::vector<std::string> existing = {"Work.", "CON", "con.txt", std::string(60, 'x'),
                                             "\xC2\xA0"};
  for (const std::string& name : existing) {
    EXPECT_TRUE(IsUsableProfileName(name)) << name;
    EXPECT_NE(NewNameReason(name), "") << name;
  }
  for (const std::string name : {" Imp", "Imp ", "a/b", ".."}) {
    EXPECT_FALSE(IsUsableProfileName(name)) << name;
    EXPECT_NE(UnusableNameReason(name), "") << name;
  }
}

TEST(ProfileNameRules, NamesEqualAfterFoldingAndNormalizationAreOneProfile) {
  const std::vector<std::tuple<std::string, std::string, bool>> cases = {
      {"Work", "work", true},
      {"\xC3\x84rger", "\xC3\xA4rger", true},  // Ärger, ärger
      {"Caf\xC3\xA9", "Cafe\xCC\x81", true},   // composed, decomposed
      {"CAF\xC3\x89", "cafe\xCC\x81", true},   // both at once
      {"STRASSE",
       "stra\xC3\x9F"
       "e",
       true},                                                          // ß folds to ss
      {"\xCE\xA3\xCE\x99\xCE\xA3", "\xCF\x83\xCE\xB9\xCF\x82", true},  // ΣΙΣ, σις
      {"\xD0\x9C\xD0\xBE\xD0\xB9", "\xD0\xBC\xD0\xBE\xD0\xB9", true},  // Мой, мой
      {"Work", "Wo rk", false},
      {"Wurk", "W\xC3\xBCrk", false},
      {"bad\xFF", "BAD\xFF", false},  // not text: compared as it is
  };
  for (const auto& [a, b, same] : cases) {
    EXPECT_EQ(SameProfileName(a, b), same) << a << " / " << b;
  }
  const std::vector<std::string> names = {"work", "Work", "\xC3\x84rger"};
  EXPECT_EQ(FindSameProfile(names, "Work"), "Work");
  EXPECT_EQ(FindSameProfile(names, "WORK"), "work");
  EXPECT_EQ(FindSameProfile(names, "\xC3\xA4rger"), "\xC3\x84rger");
  EXPECT_EQ(FindSameProfile(names, "Home"), std::nullopt);
}

}  // namespace
}  // namespace tdv
