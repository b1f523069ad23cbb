// A fresh folder under the system's temporary folder, removed with everything in it. With
// FolderEnv::pointed it also becomes the process's TMPDIR and XDG folders until it goes.
#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace brindlet::testing {

enum class FolderEnv {
    untouched,
    // TMPDIR=<folder>/tmp, XDG_RUNTIME_DIR=<folder>/run (0700), XDG_CONFIG_HOME=<folder>/config,
    // XDG_DATA_HOME=<folder>/data; the old values come back when the folder goes.
    pointed,
};

class TestFolder {
public:
    explicit TestFolder(FolderEnv env = FolderEnv::untouched) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "brindlet-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()))
            path_ = pattern;
        if (env == FolderEnv::pointed)
            point_environment();
    }
    ~TestFolder() {
        for (const auto& [name, value] : saved_) {
            if (value)
                ::setenv(name, value->c_str(), 1);
            else
                ::unsetenv(name);
        }
        std::error_code ignored;
        if (path_.empty())
            return;
        // A test may have taken the owner's rights away to provoke a failure.
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
        // A server stopped a moment ago can still have children writing into the folder.
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::error_code error;
            std::filesystem::remove_all(path_, error);
            if (!error && !std::filesystem::exists(path_, error))
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    TestFolder(const TestFolder&) = delete;
    TestFolder& operator=(const TestFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    void point_environment() {
        for (const char* name : {"TMPDIR", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
            const char* value = std::getenv(name);
            saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
        std::filesystem::create_directories(path_ / "run");
        ::chmod((path_ / "run").c_str(), 0700);
        std::filesystem::create_directories(path_ / "tmp");
        ::setenv("TMPDIR", (path_ / "tmp").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (path_ / "run").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (path_ / "config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (path_ / "data").c_str(), 1);
    }

    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
    std::filesystem::path path_;
};

inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace brindlet::testing
