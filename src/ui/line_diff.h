// What changes inside a text file, line by line, in the hunks a diff viewer shows: each with the
// lines around it that stay.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tdv {

struct DiffLine {
  enum class Kind { Kept, Removed, Added };
  Kind kind;
  std::string text;
};

struct DiffHunk {
  // 1-based first line and number of lines on each side, as "@@ -a,b +c,d @@" gives them.
  long long beforeLine = 0, beforeCount = 0, afterLine = 0, afterCount = 0;
  std::vector<DiffLine> lines;
};

// From `before` to `after`; line breaks (CR LF, CR or LF) end lines and are not compared.
std::vector<DiffHunk> LineDiff(std::string_view before, std::string_view after);

}  // namespace tdv
