// The control routes of the fake cloud (/control/...): what a process outside the test uses
// instead of the C++ calls of FakeCloud. README.md lists them.
#pragma once

#include "fake_cloud/fake_cloud.h"

namespace brindlet::fake {

Reply control_call(FakeCloud& cloud, const Call& call);

} // namespace brindlet::fake
