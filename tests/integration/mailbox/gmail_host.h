// The test host on a Gmail "main" mailbox of the fake cloud: a stored refresh token the fake's
// token route accepts, and messages both on the fake and in the host's store.
#pragma once

#include "db/db.h"
#include "db/labels.h"
#include "db/messages.h"
#include "fake_cloud/fake_cloud.h"
#include "fake_cloud/gmail.h"
#include "fake_cloud/oauth.h"
#include "support/launcher/test_host.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace brindlet::testing {

class GmailHost : public ::testing::Test, protected TestHost {
protected:
    GmailHost() {
        write_file(data() / "secrets.json", R"({"google_refresh_token": "rt-host"})");
        cloud.share<fake::OAuthShare>().add_refresh_token("rt-host");
    }
    void TearDown() override { stop(); } // before the cloud goes

    void start_gmail(std::vector<std::string> flags = {}) {
        start({{"BRINDLET_TEST_REMOTE_BASE=" + cloud.url()}, std::move(flags)});
    }
    // Before start: the message on the fake (with extra headers) and its row in the store.
    void seed(const std::string& id,
              const std::vector<std::pair<std::string, std::string>>& headers = {}) {
        fake::SeedMessage seed{id, "t-" + id};
        auto message = fake::gmail_message(seed);
        for (const auto& [name, value] : headers)
            message["payload"]["headers"].push_back({{"name", name}, {"value", value}});
        cloud.gmail().add_message(message);
        auto main = db::open_db(data() / "vorlen.sqlite3");
        ASSERT_TRUE(main.ok()) << main.error();
        records::MessageView row;
        row.id = id;
        row.thread_id = seed.thread_id;
        row.internal_date = seed.internal_date;
        row.from_addr = seed.from;
        row.subject = seed.subject;
        row.labels = db::join_labels(seed.labels);
        row.bulk = headers.empty() ? "" : "list";
        ASSERT_TRUE(db::upsert_message(**main, row).ok());
    }
    std::vector<std::string> server_labels(const std::string& id) {
        auto message = cloud.gmail().message(id);
        return message ? (*message)["labelIds"].get<std::vector<std::string>>()
                       : std::vector<std::string>{};
    }

    fake::FakeCloud cloud;
};

} // namespace brindlet::testing
