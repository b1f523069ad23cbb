// The application's configuration as the build generated it.
#pragma once

#include "platform/config.h"

namespace brindlet::app {

platform::AppConfig generated_context();

} // namespace brindlet::app
