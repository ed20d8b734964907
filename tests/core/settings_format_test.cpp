#include <gtest/gtest.h>

#include "settings.h"
#include "settings_encoding.h"
#include "test_support.h"

namespace tdv {
namespace {

using namespace tdv::test;
using namespace std::string_literals;

std::string Fixture(const std::string& name) {
  return ReadFile(fs::path(TDV_FIXTURES) / "settings" / name);
}

// The document as text, to compare against readable expectations.
std::string Text(const IniDocument& doc) {
  return DecodeSettingsBytes(doc.ToFileBytes());
}

TEST(SettingsEncoding, EachMarkPicksItsDecoding) {
  struct Case {
    std::string bytes, text;
  } cases[] = {
      {"\xFF\xFE"
       "a\0\xAC\x20"
       "b\0"s,
       "a\u20ACb"},
      {"\xFE\xFF"
       "\0a\x20\xAC"s,
       "a\u20AC"},
      {"\xEF\xBB\xBF"
       "a\xE2\x82\xAC",
       "a\u20AC"},
      {"a\x80\x81\x8D\x9F\xA0\xE9\xFF", "a\u20AC\u0081\u008D\u0178\u00A0\u00E9\u00FF"},
      // Broken input survives as U+FFFD: an odd final byte, a lone surrogate, bad UTF-8.
      {"\xFF\xFE"
       "a\0b"s,
       "a\uFFFD"},
      {"\xFF\xFE"
       "\x00\xD8"
       "a\0"s,
       "\uFFFDa"},
      {"\xEF\xBB\xBF"
       "a\xC3(",
       "a\uFFFD("},
      // A mark alone, or one byte of one, is no text and not a mark.
      {"\xFF\xFE", ""},
      {"\xFF", "\u00FF"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DecodeSettingsBytes(c.bytes), c.text) << testing::PrintToString(c.bytes);
  }
}

TEST(SettingsEncoding, Windows1252TableHasEveryPunctuationMark) {
  const std::pair<unsigned char, char16_t> samples[] = {
      {0x80, 0x20AC}, {0x82, 0x201A}, {0x83, 0x0192}, {0x85, 0x2026}, {0x88, 0x02C6},
      {0x8A, 0x0160}, {0x8C, 0x0152}, {0x8E, 0x017D}, {0x8F, 0x008F}, {0x91, 0x2018},
      {0x93, 0x201C}, {0x96, 0x2013}, {0x97, 0x2014}, {0x98, 0x02DC}, {0x99, 0x2122},
      {0x9A, 0x0161}, {0x9C, 0x0153}, {0x9E, 0x017E}, {0x9F, 0x0178}, {0x7F, 0x007F},
  };
  for (auto [byte, unit] : samples) EXPECT_EQ(Windows1252ToUnicode(byte), unit) << int(byte);
}

// The same settings in three encodings and three kinds of line end are read alike and written
// back as UTF-16LE with its mark and CR LF, byte for byte.
TEST(SettingsFile, OtherEncodingsAreRewrittenAsUtf16Le) {
  const std::string expected = Fixture("rewritten-utf16le.ini");
  ASSERT_FALSE(expected.empty());
  for (const char* name :
       {"utf8-bom-lf.ini", "utf16be-cr.ini", "windows-1252-crlf.ini", "rewritten-utf16le.ini"}) {
    const IniDocument doc = IniDocument::Parse(DecodeSettingsBytes(Fixture(name)));
    EXPECT_EQ(doc.ToFileBytes(), expected) << name;
    const std::string* item = doc.Find("Dornvale Options\\KalethComboBox_Items", "Item1");
    ASSERT_NE(item, nullptr) << name;
    EXPECT_EQ(*item, "\u00C4rger\u2013Plan \u0160\u017D\u0178") << name;
  }
}

TEST(SettingsFile, EmptyDocumentIsTheMarkAlone) {
  EXPECT_EQ(IniDocument().ToFileBytes(), "\xFF\xFE");
  EXPECT_EQ(IniDocument::Parse("; only a comment\r\n\r\n").ToFileBytes(), "\xFF\xFE");
}

TEST(SettingsFile, LayoutAsRead) {
  struct Case {
    const char* what;
    std::string file, text;
  } cases[] = {
      {"lines end in CR LF, CR or LF; an empty line between CR and CR LF is just empty",
       "[a]\rk1=1\nk2=2\r\nk3=3\r\r\nk4=4", "[a]\r\nk1=1\r\nk2=2\r\nk3=3\r\nk4=4\r\n\r\n"},
      {"blanks and control characters go at both ends of lines, keys and values",
       " \t[ a ]\x01\r\n  key \t=\t  some value \x1F\r\n", "[a]\r\nkey=some value\r\n\r\n"},
      {"comments, empty lines and entries before the first header are skipped",
       "orphan=1\r\n;[x]\r\n\r\n[a]\r\n;k=1\r\nk=2\r\n", "[a]\r\nk=2\r\n\r\n"},
      {"a line without = is a key with an empty value; the first = splits",
       "[a]\r\nlonely\r\nk=x=y\r\n=v\r\n", "[a]\r\nlonely=\r\nk=x=y\r\n=v\r\n\r\n"},
      {"a repeated header's entries are ignored, whatever its letter case",
       "[a]\r\nk=1\r\n[b]\r\nj=2\r\n[A]\r\nk=3\r\nnew=4\r\n[b]\r\nm=5\r\n",
       "[a]\r\nk=1\r\n\r\n[b]\r\nj=2\r\n\r\n"},
      {"a repeated key keeps its first value", "[a]\r\nk=1\r\nK=2\r\n", "[a]\r\nk=1\r\n\r\n"},
      {"a header needs both brackets", "[a]\r\n[b\r\nc]\r\n[]\r\nd=1\r\n",
       "[a]\r\n[b=\r\nc]=\r\n\r\n[]\r\nd=1\r\n\r\n"},
      {"a section with no entries is kept", "[a]\r\n[b]\r\nk=1", "[a]\r\n\r\n[b]\r\nk=1\r\n\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(Text(IniDocument::Parse(c.file)), c.text) << c.what;
}

TEST(SettingsFile, NamesIgnoreLetterCaseAndKeepTheirPlace) {
  IniDocument doc = IniDocument::Parse("[Sec]\r\nOne=1\r\nTwo=2\r\n");
  doc.Set("SEC", "one", "uno");
  doc.Set("sec", "Three", "3");
  doc.Set("Other", "k", "v");
  EXPECT_EQ(*doc.Find("sEc", "ONE"), "uno");
  EXPECT_EQ(Text(doc), "[Sec]\r\nOne=uno\r\nTwo=2\r\nThree=3\r\n\r\n[Other]\r\nk=v\r\n\r\n");
  doc.Erase("SEC", "two");
  doc.Set("Sec", "Two", "again");  // a deleted key comes back as a new one, at the end
  EXPECT_EQ(Text(doc), "[Sec]\r\nOne=uno\r\nThree=3\r\nTwo=again\r\n\r\n[Other]\r\nk=v\r\n\r\n");
  EXPECT_TRUE(doc.HasSectionBelow("sec") == false);
  doc.Set("sec\\Sub", "k", "v");
  EXPECT_TRUE(doc.HasSectionBelow("SEC"));
}

TEST(SettingsFile, ErasingMostOfALongSectionKeepsOrderAndLookups) {
  IniDocument doc;
  for (int i = 0; i < 1000; ++i) doc.Set("s", "k" + std::to_string(i), std::to_string(i));
  for (int i = 0; i < 1000; ++i) {
    if (i % 7 != 0) doc.Erase("s", "k" + std::to_string(i));
  }
  std::string expected = "[s]\r\n";
  for (int i = 0; i < 1000; i += 7) {
    expected += "k" + std::to_string(i) + "=" + std::to_string(i) + "\r\n";
    ASSERT_NE(doc.Find("s", "K" + std::to_string(i)), nullptr) << i;
  }
  EXPECT_EQ(Text(doc), expected + "\r\n");
  EXPECT_EQ(doc.Find("s", "k1"), nullptr);
}

TEST(SettingsPaths, ConcatPathsJoinsWithSingleBackslashes) {
  EXPECT_EQ(SettingsStore::ConcatPaths({"Dornvale Options", "StyleComboBox_ItemIndex"}),
            "Dornvale Options\\StyleComboBox_ItemIndex");
  EXPECT_EQ(SettingsStore::ConcatPaths({"\\\\a\\\\", "\\b\\", "", "c\\\\\\d\\"}), "a\\b\\c\\d");
  EXPECT_EQ(SettingsStore::ConcatPaths({"Dornvale Options\\", "KalethGroupBox_Caption"}),
            "Dornvale Options\\KalethGroupBox_Caption");
  EXPECT_EQ(SettingsStore::ConcatPaths({"\\", ""}), "");
}

}  // namespace
}  // namespace tdv
