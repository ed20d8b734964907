// The rows of the one table that ./dev bench prints. Every bench step, whatever it is written in,
// appends lines of five tab-separated fields to the file named by TDV_BENCH_ROWS:
//   measure <TAB> this program <TAB> baseline <TAB> ratio <TAB> goal
// The first three are free text (with their units), the ratio is this program over the baseline,
// and the goal is the condition the ratio must meet, such as "<= 1.10", or "-" for none. Without
// TDV_BENCH_ROWS the rows go to standard output. A shell step writes the same line with printf.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace tdv::bench {

// The middle of a step's figures (the upper one of two): the figure a row reports.
inline double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

inline std::string Format(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

inline void EmitRow(const std::string& measure, const std::string& ours,
                    const std::string& baseline, double ratio, const std::string& goal) {
  const char* file = std::getenv("TDV_BENCH_ROWS");
  std::FILE* out = file != nullptr && *file != '\0' ? std::fopen(file, "a") : stdout;
  if (out == nullptr) out = stdout;
  std::fprintf(out, "%s\t%s\t%s\t%.3f\t%s\n", measure.c_str(), ours.c_str(), baseline.c_str(),
               ratio, goal.c_str());
  if (out != stdout) std::fclose(out);
}

}  // namespace tdv::bench
