// Restarts itself once through the Linux restarter, holding a descriptor opened without
// O_CLOEXEC, then prints what the new program got: its arguments and open descriptors.
#include "platform/linux/restarter.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    using namespace brindlet::platform::linux_desktop;
    if (argc == 2 && std::strcmp(argv[1], "first") == 0) {
        const int inherited = ::open("/dev/null", O_RDONLY); // no O_CLOEXEC on purpose
        if (inherited < 0)
            return 2;
        auto path = executable_path();
        if (!path)
            return 3;
        ExecRestarter().restart(*path, {argv[0], "second", "a b"});
    }
    for (int i = 1; i < argc; ++i)
        std::printf("arg %s\n", argv[i]);
    DIR* dir = ::opendir("/proc/self/fd");
    const int own = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] != '.' && std::atoi(entry->d_name) != own)
            std::printf("fd %s\n", entry->d_name);
    }
    ::closedir(dir);
    return 0;
}
