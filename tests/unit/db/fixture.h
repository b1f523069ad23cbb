// A small mailbox in a fresh database file: 15 threads covering every folder, label and
// category case the store queries distinguish.
#pragma once

#include "db/db.h"
#include "records/views.h"
#include "support/test_folder.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace brindlet::db::test {

struct Msg {
    std::string id;
    std::string thread_id;
    std::string labels;
    std::int64_t date = 0;
    std::string subject = "subject";
    std::string from = "someone@ex.com";
    std::string to = "me@ex.com";
    std::string cc = "";
    std::string body = "body";
    std::vector<records::Attachment> attachments = {};
};

records::MessageView make_message(const Msg& m);

// Opens a new database file in its own folder.
class StoreTest {
public:
    StoreTest();
    Db& db() { return *db_; }
    void add(const std::vector<Msg>& messages);
    // Raw SQL for states no operation writes (wrong types, test triggers).
    void sql(const std::string& text);

private:
    testing::TestFolder dir_;
    DbHandle db_;
};

// The shared mailbox; see fixture.cpp for its threads t01..t15.
void fill_fixture(StoreTest& store);

std::vector<std::string> thread_ids(const std::vector<records::ThreadRow>& rows);

} // namespace brindlet::db::test
