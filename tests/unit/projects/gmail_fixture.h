// The mailbox fixture with the fake Gmail behind the "main" mailbox and a token that works.
#pragma once

#include "db/labels.h"
#include "fake_cloud/fake_cloud.h"
#include "fake_cloud/gmail.h"
#include "folders/background.h"
#include "gmail/ops.h"
#include "gmail/request.h"
#include "unit/mailbox/mailbox_fixture.h"
#include "util/http.h"
#include "util/runtime.h"

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>

namespace brindlet::testing {

// Keeps each seeded message both on a fake Gmail server and in the "main" store, so a test can
// compare what happened on the two sides. seed writes the pair, and server and local read each
// side back sorted, so expected label lists must be in sorted order too. The token callback gives
// a constant, which label_id passes as well. api holds on to the cloud's address, the client and
// the runtime, so those members have to be declared before it.
class GmailMailbox : public MailboxFixture {
protected:
    using Labels = std::vector<std::string>;

    GmailMailbox() {
        state->mailbox.google_token = [](const std::string&) -> Result<std::string> {
            return std::string("test-token");
        };
    }
    // The wait belongs in this body because the members are destroyed right after it, and label
    // moves still in the background would then use a dead api or runtime.
    ~GmailMailbox() override {
        EXPECT_TRUE(folders::wait_background_idle(state->mailbox, std::chrono::seconds(10)));
    }

    // One message on the server and in the store.
    void seed(const std::string& id, const std::string& thread, const Labels& labels,
              std::int64_t at = 1000, const std::string& from = "Jonas <jonas@y.lt>") {
        fake::SeedMessage message{id, thread, labels};
        message.internal_date = at;
        message.from = from;
        cloud.gmail().add_message(fake::gmail_message(message));
        auto row = mail(id, thread, at, db::join_labels(labels));
        row.from_addr = from;
        store("main", row);
    }
    Labels server(const std::string& id) {
        auto message = cloud.gmail().message(id);
        // The marker keeps a missing message apart from one that has no labels, which gives an
        // empty list.
        Labels out = message ? (*message)["labelIds"].get<Labels>() : Labels{"<gone>"};
        std::sort(out.begin(), out.end());
        return out;
    }
    Labels local(const std::string& id) {
        auto out = db::message_labels(db_of("main"), id);
        std::sort(out.begin(), out.end());
        return out;
    }
    // The id of the fake's label of that name, "" when none.
    std::string label_id(const std::string& name) {
        // This is a real GET /labels request, so it adds to the fake's request log.
        auto labels = gmail::list_labels(api, "test-token");
        EXPECT_TRUE(labels);
        for (const auto& label : labels.value_or(std::vector<records::Label>{}))
            if (label.name == name)
                return label.id;
        return "";
    }
    std::size_t count(const std::string& route) const {
        return cloud.requests_of(fake::gmail_route(route)).size();
    }

    fake::FakeCloud cloud;
    Runtime runtime{RuntimeOptions{2, 6, nullptr}}; // room for 5 label moves at once
    http::Client client;
    gmail::GmailApi api{cloud.gmail_base(), client, runtime};
};

} // namespace brindlet::testing
