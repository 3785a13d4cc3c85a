#pragma once
// How a command-line program stops when asked to: SIGINT, SIGTERM or SIGHUP
// sets a process-wide flag that long-running work polls, and removes at once
// every temporary file of an unfinished AtomicFileWrite, whatever thread the
// signal lands on. A second signal ends the process as the signal would have.
//
// The handlers are installed without SA_RESTART, so a blocking read (a pipe, a
// terminal) returns EINTR and its reader can look at the flag.
#include "base/xception.h"

namespace OSAPI {

// Raised by work that stopped because a stop was asked for; it left no
// partial output behind. Programs exit with status 128 + the signal's number
// for it, as a shell shows a process that the signal ended (130 for SIGINT,
// 143 for SIGTERM, 129 for SIGHUP).
class Interrupted : public Xception {
  public:
    void print() const override;
    String text() const override { return String("interrupted"); }
};

// Throws Interrupted when a stop was asked for.
void stop_if_interrupted();

// Installs the handlers (a signal the caller chose to ignore, as nohup does,
// stays ignored) and ignores SIGXFSZ, so that a file-size limit shows up as a
// write error instead of killing the process. Call once, early, in a program.
void stop_on_signals();

// Whether a stop was asked for since the last clear_interruption().
bool interrupted();
void clear_interruption();
// Asks for a stop as a first signal would, without removing any file.
void request_stop();
// The signal that asked for the stop; 0 when none did (request_stop()).
int stop_signal();

// The temporary files the handler removes. register_temporary() copies the
// name into a fixed slot (the handler may only call async-signal-safe
// functions) and returns the slot, or -1 when every slot is taken.
int register_temporary(const char* name);
void unregister_temporary(int slot);

}  // namespace OSAPI
