#pragma once

// Ctrl-C (SIGINT) and SIGTERM as a flag that long work polls, so it can
// remove what it has half-written before the process ends. The one piece of
// module state here is the signal that arrived.

// From now on SIGINT and SIGTERM only note the signal.
void catchInterrupts();

// The signal that arrived since catchInterrupts, or 0. Safe from any thread.
int interruptSignal();
inline bool interrupted() { return interruptSignal() != 0; }

// Ends the process as the noted signal would have (the shell then sees
// "killed by SIGINT" and stops a loop): call it once everything is cleaned up.
[[noreturn]] void dieOfInterrupt();
