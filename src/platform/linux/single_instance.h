// One running instance per user: the first launch listens on a Unix socket in the private
// runtime folder; a later launch hands over its arguments and working folder and ends.
// Runs before GTK, so a second launch needs no display.
#pragma once

#include "util/result.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace brindlet::platform::linux_desktop {

struct Launch {
    std::vector<std::string> args; // program path first
    std::string cwd;
};

class SingleInstance {
public:
    enum class Role { first, handed_over, unavailable };

    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Hands `launch` to a running instance (Role::handed_over), or becomes the first
    // instance. Without a usable socket path the program runs alone (Role::unavailable).
    static std::unique_ptr<SingleInstance> acquire(const std::filesystem::path& runtime_dir,
                                                   const Launch& launch);
    Role role() const { return role_; }

    // Delivers later launches on the default GLib main context (the main thread).
    void listen(std::function<void(Launch)> on_second_instance);

    // The wire form, exposed for tests.
    static std::string encode(const Launch& launch);
    static Result<Launch> decode(std::string_view bytes);

private:
    SingleInstance() = default;
    void accept_one();

    Role role_ = Role::unavailable;
    int lock_fd_ = -1;
    int listen_fd_ = -1;
    unsigned source_id_ = 0;
    std::filesystem::path socket_path_;
    std::function<void(Launch)> on_second_;
};

} // namespace brindlet::platform::linux_desktop
