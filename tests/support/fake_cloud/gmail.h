// The Gmail share of the fake cloud: a small mailbox model behind the Gmail API's routes.
#pragma once

#include "fake_cloud/fake_cloud.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brindlet::fake {

inline constexpr const char* kGmailPrefix = "/gmail/v1/users/me";

// "GET /messages/{id}" -> the route key of the Gmail share.
std::string gmail_route(const std::string& method_and_path);

struct SeedMessage {
    std::string id;
    std::string thread_id{}; // empty: the id
    std::vector<std::string> labels = {"INBOX"};
    std::string from = "Jonas <jonas@y.lt>";
    std::string to = "ona@x.lt";
    std::string subject = "Tema";
    std::string text = "Labas";
    std::int64_t internal_date = 1700000000000;
};

// A message resource in format full with one text/plain body.
nlohmann::json gmail_message(const SeedMessage& seed);

struct EmlSeed;

class GmailModel : public Share {
public:
    // Every change below appends a history record.
    void add_message(nlohmann::json full);
    // An RFC 5322 message through eml_to_gmail, its attachments servable; false when it
    // does not parse.
    bool add_eml(std::string_view eml, const EmlSeed& seed);
    void remove_message(const std::string& id);
    void change_labels(const std::string& id, const std::vector<std::string>& add,
                       const std::vector<std::string>& remove);

    void add_label(nlohmann::json label); // {"id", "name", "type", ...}
    void add_draft(const std::string& draft_id, const std::string& message_id);
    void set_send_as(nlohmann::json identities);
    // No data: the attachment resource comes without "data".
    void set_attachment(const std::string& message_id, const std::string& attachment_id,
                        std::optional<std::string> data);
    void set_email(std::string email);
    // /history with a start id below the floor answers 404.
    void set_history_floor(std::uint64_t floor);
    // List routes answer at most n entries a page (with a page token) whatever is asked.
    void set_page_size(const std::string& route, int n);

    std::string history_id() const;
    std::optional<nlohmann::json> message(const std::string& id) const;
    std::vector<nlohmann::json> sent() const;
    // Draft id and message id, oldest first.
    std::vector<std::pair<std::string, std::string>> drafts() const;

    std::string name() const override { return "gmail"; }
    void mount(FakeCloud& cloud) override;
    void reset() override;
    Reply control(const Call& call) override; // gmail_control.cpp

private:
    struct State {
        State();
        std::map<std::string, nlohmann::json> messages;
        std::vector<nlohmann::json> labels;
        std::vector<std::pair<std::string, std::string>> drafts; // draft id, message id
        nlohmann::json send_as = nlohmann::json::array();
        std::map<std::string, std::optional<std::string>> attachments; // "msg/att" -> data
        std::vector<nlohmann::json> history;
        std::vector<nlohmann::json> sent;
        std::map<std::string, int> page_sizes;
        std::string email = "ona@x.lt";
        std::uint64_t history_id = 1000;
        std::uint64_t floor = 0;
        int next_label = 1;
        int next_draft = 0;
    };

    void record(const std::string& kind, const nlohmann::json& message,
                const nlohmann::json& labels);
    int page_size(const std::string& route, int asked) const;

    mutable std::mutex mutex_;
    State state_;
};

} // namespace brindlet::fake
