// A private folder per test, removed afterwards.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace brindlet::db::test {

class TempDir {
public:
    TempDir() {
        // mkdtemp replaces the trailing X characters in place, so it needs a writable string, and
        // pattern holds the real name afterwards. On failure path_ stays empty.
        std::string pattern =
            (std::filesystem::temp_directory_path() / "brindlet-db-XXXXXX").string();
        if (mkdtemp(pattern.data()))
            path_ = pattern;
    }
    ~TempDir() {
        // The error_code overload reports a failed removal without throwing, which a destructor
        // must not do.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

} // namespace brindlet::db::test
