// Shows the report box for a report that a crashed copy of the program wrote: after a fatal
// signal that copy can no longer be trusted to draw a window itself.
#include <fstream>
#include <iterator>
#include <string>

#include "crash_box.h"

int main(int argc, char* argv[]) {
  if (argc != 3) return 2;
  std::ifstream in(argv[1], std::ios::binary);
  const std::string report{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  tdv::crash::ShowReportBox(argv[2], in.is_open() ? argv[1] : "", report);
  return 0;
}
