#pragma once
// Interrupt requests from the user or the system (Ctrl+C and SIGTERM on Linux, Ctrl+C
// and Ctrl+Break in a Windows console), turned into a flag that the program polls so
// it can abandon its work cleanly and end with the status such a request means.
//
// Threads: the handlers may run on any thread (a signal handler, or the console's
// control thread on Windows); they only write one lock-free atomic. Every function
// here may be called from any thread.

// Installs the handlers. From then on the first request only sets the flag; a second
// request ends the program at once the default way (for a program that does not react).
// False when the system refused.
bool InstallInterruptHandlers();

// True once a request has arrived.
bool InterruptRequested();

// The exit status that is conventional after the request received: 128 + the signal
// number on Linux (130 after SIGINT, 143 after SIGTERM), STATUS_CONTROL_C_EXIT on
// Windows. 0 while none has arrived.
int InterruptExitStatus();
