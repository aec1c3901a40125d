#pragma once

// The signals that end a run from outside, SIGINT (Ctrl-C), SIGTERM, SIGHUP
// (the terminal or ssh session closed) and SIGQUIT (Ctrl-\), as a flag that
// long work polls, so it can remove what it has half-written before the
// process ends. The one piece of module state here is the signal that arrived.

// From now on those signals only note themselves; one this process was
// started with ignored (nohup, a shell's background job) stays ignored.
void catchInterrupts();

// The signal that arrived since catchInterrupts, or 0. Safe from any thread.
int interruptSignal();
inline bool interrupted() { return interruptSignal() != 0; }

// Ends the process as the noted signal would have (the shell then sees
// "killed by SIGINT" and stops a loop), with no core file for SIGQUIT: call
// it once everything is cleaned up.
[[noreturn]] void dieOfInterrupt();
