// A Gmail API client pointed at the fake cloud, with a clock that records back-off waits.
#pragma once

#include "fake_cloud/fake_cloud.h"
#include "fake_cloud/gmail.h"
#include "gmail/request.h"
#include "util/http.h"
#include "util/runtime.h"

#include <gtest/gtest.h>

namespace brindlet::gmail {

inline constexpr const char* kToken = "test-token";

class GmailTest : public ::testing::Test {
protected:
    // Declaration order matters: api's initialiser uses cloud, client and runtime, and runtime
    // takes the clock's address. Members are built from the top down and destroyed in reverse, so
    // api goes first.
    fake::FakeCloud cloud;
    ManualClock clock;
    Runtime runtime{RuntimeOptions{2, 16, &clock}};
    http::Client client;
    GmailApi api{cloud.gmail_base(), client, runtime};

    fake::GmailModel& gmail() { return cloud.gmail(); }
    // Takes the same short route as script(), since both pass it through gmail_route; a scripted
    // call can be looked up under the name it was scripted with.
    std::vector<fake::RecordedRequest> calls(const std::string& route) const {
        return cloud.requests_of(fake::gmail_route(route));
    }
    void script(const std::string& route, int times, fake::Reply reply,
                std::optional<std::string> id = {}) {
        cloud.script(fake::gmail_route(route), times, std::move(reply), std::move(id));
    }
    std::string path(const std::string& rest) const {
        return std::string(fake::kGmailPrefix) + rest;
    }
};

// Fractions are cut off, not rounded: a wait of 1900 ms counts as 1 s.
inline std::vector<std::chrono::seconds> whole_seconds(const std::vector<Clock::duration>& sleeps) {
    std::vector<std::chrono::seconds> out;
    for (Clock::duration d : sleeps)
        out.push_back(std::chrono::duration_cast<std::chrono::seconds>(d));
    return out;
}

} // namespace brindlet::gmail
