// Restarting the program in place with execv.
#pragma once

#include "platform/services.h"
#include "util/result.h"

#include <filesystem>
#include <string>
#include <vector>

namespace brindlet::platform::linux_desktop {

// The program's own file, as /proc/self/exe named it at the first call; start-up calls it
// early, so a later update that renames a new file over the program still finds its path.
Result<std::filesystem::path> executable_path();

// The running program's arguments, argv[0] included, from /proc/self/cmdline.
std::vector<std::string> current_arguments();

class ExecRestarter final : public Restarter {
public:
    // Flushes the standard streams and replaces the process; when execv itself fails the
    // process ends with status 127 after one line on the standard error stream.
    [[noreturn]] void restart(const std::filesystem::path& path,
                              const std::vector<std::string>& argv) override;
};

} // namespace brindlet::platform::linux_desktop
