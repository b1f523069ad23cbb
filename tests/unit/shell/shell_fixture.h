// A private temporary folder for one test, with TMPDIR and XDG_RUNTIME_DIR pointed into it.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace brindlet::testing {

// Changes the environment of the whole process for as long as it lives, so two of them must not
// overlap on different threads. It cannot be copied, because a second destructor would delete the
// same folder again.
class ShellFolder {
public:
    ShellFolder() {
        for (const char* name : kVariables) {
            const char* value = std::getenv(name);
            // The value is copied because a later setenv may invalidate the pointer. nullopt keeps
            // "not set" apart from "set but empty".
            saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
        // mkdtemp writes the final name over the X's, so it needs a writable string. The temporary
        // folder is looked up before TMPDIR is changed below.
        std::string pattern =
            (std::filesystem::temp_directory_path() / "shell-test-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
        std::filesystem::create_directories(path_ / "run");
        ::chmod((path_ / "run").c_str(), 0700);
        std::filesystem::create_directories(path_ / "tmp");
        ::setenv("TMPDIR", (path_ / "tmp").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (path_ / "run").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (path_ / "config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (path_ / "data").c_str(), 1);
    }
    ~ShellFolder() {
        for (const auto& [name, value] : saved_) {
            if (value)
                ::setenv(name, value->c_str(), 1);
            else
                ::unsetenv(name);
        }
        std::error_code ignored;
        // Gives the owner access back first, in case a test took it away, since remove_all could
        // not enter the folder otherwise. Errors are swallowed because a destructor must not
        // throw.
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    ShellFolder(const ShellFolder&) = delete;
    ShellFolder& operator=(const ShellFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    static constexpr const char* kVariables[] = {"TMPDIR", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME",
                                                 "XDG_DATA_HOME"};
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
    std::filesystem::path path_;
};

} // namespace brindlet::testing
