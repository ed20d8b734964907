// A stand-in process for the Windows platform tests.
//   tdv_test_child wait SECONDS    stays alive that long; the test normally ends it sooner
#include <windows.h>

#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "wait") == 0) {
    ::Sleep(static_cast<DWORD>(std::atoi(argv[2])) * 1000);
    return 0;
  }
  return 2;
}
