// A stack of its own for the signal handlers of a thread, so the fatal-signal handler still
// runs when the thread's own stack has overflowed.
#pragma once

namespace brindlet {

// For the calling thread; idempotent, and kept when the thread already has one. Freed when the
// thread ends.
void use_signal_stack();

} // namespace brindlet
