// The desktop opener against real GIO: a recorder entry, made the default for web links,
// mail links and text files by a mimeapps.list in the temporary home, gets exactly what
// was opened. Run through the launcher, so every XDG folder is temporary.
#include "host/gio_opener.h"
#include "integration/shell/bus_fixture.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>

namespace brindlet::host {
namespace {

namespace fs = std::filesystem;
using brindlet::testing::pump_until;

fs::path env_path(const char* name) {
    return std::getenv(name);
}

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class OpenerTest : public ::testing::Test {
protected:
    // Written before GIO first reads the folders, so no change needs noticing.
    static void SetUpTestSuite() {
        const fs::path script = env_path("HOME") / "recorder";
        std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"$BRINDLET_RECORD\"\n";
        fs::permissions(script, fs::perms::owner_all);
        const fs::path apps = env_path("XDG_DATA_HOME") / "applications";
        fs::create_directories(apps);
        std::ofstream(apps / "recorder.desktop")
            << "[Desktop Entry]\nType=Application\nName=Recorder\nExec=\"" << script.string()
            << "\" %u\n";
        std::ofstream(env_path("XDG_CONFIG_HOME") / "mimeapps.list")
            << "[Default Applications]\n"
               "x-scheme-handler/https=recorder.desktop\n"
               "x-scheme-handler/mailto=recorder.desktop\n"
               "text/plain=recorder.desktop\n";
        ::setenv("BRINDLET_RECORD", record().c_str(), 1);
    }

    static fs::path record() { return env_path("HOME") / "record.txt"; }

    // What the recorder got for one opening.
    static std::string recorded(const std::function<Status()>& open) {
        fs::remove(record());
        const Status opened = open();
        if (!opened)
            return opened.error();
        pump_until([] { return slurp(record()).ends_with("\n"); });
        return slurp(record());
    }

    GioOpener opener;
};

TEST_F(OpenerTest, LinksReachTheDefaultProgramUnchanged) {
    for (const std::string url : {"https://example.lt/kelias?q=a%20b&x=%C4%8D#dalis",
                                  "mailto:a@b.lt?subject=Laba%20diena&cc=c@d.lt"}) {
        EXPECT_EQ(recorded([&] { return opener.open_url(url); }), url + "\n");
    }
}

// GIO hands a local file over as its path, even to an entry that takes links.
TEST_F(OpenerTest, AFileReachesTheDefaultProgramAsItsPath) {
    const fs::path file = env_path("HOME") / "laiškas a.txt";
    std::ofstream(file) << "Labas\n";
    EXPECT_EQ(recorded([&] { return opener.open_path(file); }), file.string() + "\n");
}

} // namespace
} // namespace brindlet::host
