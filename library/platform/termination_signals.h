// SIGINT, SIGTERM and SIGHUP while the library runs: each asks the program to end as a close of its
// window does, so that the program's own shutdown runs and nothing is left half written. A second
// signal before the first was handled ends the process at once, as the signal would by default.
#pragma once

namespace zq {

// Installs the handlers (start-up) and puts the previous ones back (shutdown); both idempotent.
void InstallTerminationHandlers();
void RestoreTerminationHandlers();

// True once a termination signal arrived since the handlers were installed.
bool TerminationRequested();

}  // namespace zq
