// What every crash case checks, on every system: one report in the report folder, written for the
// probe's process, that says what happened and shows the call stack; and the helper started
// with that report's path and the same words.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "test_support.h"

namespace tdv::test {

inline std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// saved: a report file was to be written. detail: what the report adds after the words.
inline void ExpectReported(const fs::path& folder, bool saved, unsigned long pid,
                           const std::string& what, const std::string& detail,
                           const fs::path& boxRecord) {
  std::vector<fs::path> reports;
  std::error_code ignored;
  for (const auto& e : fs::directory_iterator(folder, ignored)) reports.push_back(e.path());
  std::string reportPath;
  if (saved) {
    ASSERT_EQ(reports.size(), 1u) << Utf8(folder);
    const std::string name = Utf8(reports[0].filename());
    EXPECT_TRUE(std::regex_match(
        name, std::regex("crash-[0-9]{8}-[0-9]{6}-" + std::to_string(pid) + "\\.txt")))
        << name;
    const std::string report = ReadAll(reports[0]);
    EXPECT_EQ(report.rfind(
                  "Tarnwick Dornvale 6.14.0.0\nProcess " + std::to_string(pid) + ", started ", 0),
              0u)
        << report;
    const std::size_t at = report.find("\n" + what + "\n" + detail + "\nCall stack:\n");
    ASSERT_NE(at, std::string::npos) << report;
    EXPECT_NE(report.find("crash_probe", at + what.size()), std::string::npos)
        << "no frame of the probe in the call stack:\n"
        << report;
    reportPath = Utf8(reports[0]);
  } else {
    EXPECT_TRUE(reports.empty());
  }
  EXPECT_EQ(ReadAll(boxRecord), reportPath + '\0' + what + '\0')
      << "the helper was not started with the report's path and what happened";
}

}  // namespace tdv::test
