// A per-test bin folder holding the fake command-line tool under the names a test asks for,
// with its scenario and record folders. The folder is the search path tests pass to the
// runners; the environment switches are set for the test process and inherited.
#pragma once

#include "support/test_folder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace brindlet::testing {

class FakeCli {
public:
    explicit FakeCli(const std::vector<std::string>& names) {
        std::filesystem::create_directories(bin());
        for (const auto& name : names)
            std::filesystem::create_symlink(FAKE_CLI_PROGRAM, bin() / name);
        ::setenv("FAKE_CLI_SCENARIO", (folder_.path() / "scenario.json").c_str(), 1);
        ::setenv("FAKE_CLI_RECORD", (folder_.path() / "record").c_str(), 1);
        scenario(nlohmann::json::object());
    }

    std::filesystem::path bin() const { return folder_.path() / "bin"; }
    std::filesystem::path root() const { return folder_.path(); }
    void scenario(const nlohmann::json& value) {
        std::ofstream(folder_.path() / "scenario.json") << value.dump();
    }
    // The records of one name, in the order the runs began.
    std::vector<nlohmann::json> runs(const std::string& name) const {
        std::vector<nlohmann::json> out;
        for (int n = 0;; ++n) {
            std::ifstream in(folder_.path() / "record" /
                             (name + "." + std::to_string(n) + ".json"));
            auto run = nlohmann::json::parse(in, nullptr, false);
            if (!in || run.is_discarded()) // absent, or claimed and not yet written
                return out;
            out.push_back(std::move(run));
        }
    }

private:
    TestFolder folder_;
};

} // namespace brindlet::testing
