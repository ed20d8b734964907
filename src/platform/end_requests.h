// Requests from outside that the program end in order, as after File, Exit: a logout without a
// session manager, `kill`, Ctrl+C in a terminal, a closed terminal.
#pragma once

namespace tdv {

// Starts watching for such requests and returns a descriptor that becomes readable when one
// came, for the event loop to watch; -1 where they reach the windows as the system's own messages
// (Windows' end-session messages, which close the windows through the message loop). Call it once;
// requests that come before the event loop runs wait on the descriptor.
int WatchEndRequests();

// Takes the waiting requests off the descriptor.
void TakeEndRequests(int descriptor);

}  // namespace tdv
