#pragma once

#include <stop_token>

// Turns SIGINT, SIGTERM and SIGHUP into a stop request, so that the running conversion ends and
// its partial output is removed instead of the program dying mid-write. Call it before any other
// thread starts: the signals are blocked in every thread and taken by a watcher thread.
std::stop_token stop_on_interrupt_signals();

// The signal that asked for the stop; 0 while none came.
int caught_interrupt_signal();
