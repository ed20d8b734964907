#include "line_diff.h"

#include <dtl/dtl.hpp>

#include "text.h"

namespace tdv {

std::vector<DiffHunk> LineDiff(std::string_view before, std::string_view after) {
  std::vector<std::string> a, b;
  ForEachLine(before, [&](std::string_view line) { a.emplace_back(line); });
  ForEachLine(after, [&](std::string_view line) { b.emplace_back(line); });
  dtl::Diff<std::string, std::vector<std::string>> diff(a, b);
  diff.compose();
  diff.composeUnifiedHunks();
  std::vector<DiffHunk> hunks;
  for (const auto& found : diff.getUniHunks()) {
    DiffHunk hunk;
    hunk.beforeLine = found.a;
    hunk.beforeCount = found.b;
    hunk.afterLine = found.c;
    hunk.afterCount = found.d;
    const auto add = [&hunk](const auto& elements) {
      for (const auto& [text, info] : elements) {
        const DiffLine::Kind kind = info.type == dtl::SES_DELETE ? DiffLine::Kind::Removed
                                    : info.type == dtl::SES_ADD  ? DiffLine::Kind::Added
                                                                 : DiffLine::Kind::Kept;
        hunk.lines.push_back({kind, text});
      }
    };
    add(found.common[0]);
    add(found.change);
    add(found.common[1]);
    hunks.push_back(std::move(hunk));
  }
  return hunks;
}

}  // namespace tdv
