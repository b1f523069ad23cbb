#include "idle/supervisor.h"

namespace brindlet::idle {

void start_idle_supervisor(Runtime& /*runtime*/, platform::AppHandle /*app*/) {}

} // namespace brindlet::idle
