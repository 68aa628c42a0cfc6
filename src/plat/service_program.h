// The service program's side of the machine's service manager: the manager asks a service to stop
// with a stop request to its process; a program that wants to stop in its own time takes the
// request here (otherwise the request ends it at once).
#pragma once

namespace ft::win {

// Takes stop requests from now on instead of being ended by them (call first thing in main, on
// the main thread, before any other thread starts).
void accept_stop_requests();
// Blocks until the manager asks the service to stop (after accept_stop_requests).
void wait_for_stop_request();

}  // namespace ft::win
