#include "platform/signals.h"
#include <stdexcept>
// Stub: to be written.
void install_signal_handlers() { throw std::logic_error("unwritten"); }
int signals_received() { throw std::logic_error("unwritten"); }
void set_signals_deferred(bool) { throw std::logic_error("unwritten"); }
void check_signals() { throw std::logic_error("unwritten"); }
bool wait_for_signals(int) { throw std::logic_error("unwritten"); }
const sigset_t& unblocked_mask() { throw std::logic_error("unwritten"); }
