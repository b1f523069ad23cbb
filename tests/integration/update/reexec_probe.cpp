// The re-exec probe: "install <package> <marker>" puts <package> over its own file with the
// real installer and restarts into it through the real restarter, asking it to write its marker;
// "marker <path>" writes the tail of the file it runs from, so the test sees which file ran.
#include "platform/linux/restarter.h"
#include "platform/self_installer.h"

#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace {

int write_marker(const char* path) {
    std::ifstream self("/proc/self/exe", std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(self), std::istreambuf_iterator<char>()};
    std::ofstream(path, std::ios::binary)
        << bytes.substr(bytes.size() < 32 ? 0 : bytes.size() - 32);
    return 0;
}

int install(const char* package, const char* marker) {
    using namespace brindlet::platform;
    auto self = linux_desktop::executable_path();
    const int fd = ::open(package, O_RDONLY | O_CLOEXEC);
    if (!self || fd < 0)
        return 2;
    if (!FileInstaller(*self).replace(fd))
        return 3;
    ::close(fd);
    linux_desktop::ExecRestarter().restart(*self, {self->string(), "marker", marker});
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "marker" && argc == 3)
        return write_marker(argv[2]);
    if (mode == "install" && argc == 4)
        return install(argv[2], argv[3]);
    std::fprintf(stderr, "usage: reexec_probe install <package> <marker> | marker <path>\n");
    return 2;
}
