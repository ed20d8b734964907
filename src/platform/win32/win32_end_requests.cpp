// On Windows the session's end comes as WM_QUERYENDSESSION and WM_ENDSESSION to the top-level
// windows. The toolkit answers the first and, on the second, quits the application, which closes
// every window before the message is answered, so the settings are written on the way, as after
// File, Exit.
#include "end_requests.h"

namespace tdv {

int WatchEndRequests() {
  return -1;
}

void TakeEndRequests(int /*descriptor*/) {}

}  // namespace tdv
