// The entry of the window's module. The module is built with hidden symbols, so that this is all
// it exports. It leaves the crash reporter to the program that loads it: loading it gives the
// program's reporter the report box (crash_reporter.cpp), and faults in the windows reach that
// reporter.
#include "window_part.h"

extern "C" __attribute__((visibility("default"))) tdv::WindowPart* tdv_window_part() {
  return &tdv::LinkedWindowPart();
}
