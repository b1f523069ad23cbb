#include "db/db.h"

#include "db/assign_log.h"
#include "db/count_summary.h"
#include "db/folder_walks.h"
#include "db/page_functions.h"
#include "db/rowid_set.h"
#include "log/log.h"
#include "util/utf8.h"

#include <array>
#include <fcntl.h>
#include <fmt/format.h>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace brindlet::db {

namespace {

constexpr std::string_view kBaseSchema = R"sql(
PRAGMA journal_mode=WAL;
CREATE TABLE IF NOT EXISTS messages (
    id TEXT PRIMARY KEY,
    thread_id TEXT NOT NULL,
    from_addr TEXT NOT NULL DEFAULT '',
    reply_to TEXT NOT NULL DEFAULT '',
    to_addr TEXT NOT NULL DEFAULT '',
    cc TEXT NOT NULL DEFAULT '',
    subject TEXT NOT NULL DEFAULT '',
    date TEXT NOT NULL DEFAULT '',
    snippet TEXT NOT NULL DEFAULT '',
    body_text TEXT NOT NULL DEFAULT '',
    body_html TEXT NOT NULL DEFAULT '',
    internal_date INTEGER NOT NULL DEFAULT 0,
    is_unread INTEGER NOT NULL DEFAULT 0,
    labels TEXT NOT NULL DEFAULT '',
    message_id_header TEXT NOT NULL DEFAULT '',
    refs TEXT NOT NULL DEFAULT '',
    summary TEXT
);
CREATE TABLE IF NOT EXISTS settings (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS ai_usage (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    ts INTEGER NOT NULL,
    feature TEXT NOT NULL,
    provider TEXT NOT NULL,
    model TEXT NOT NULL,
    input_tokens INTEGER NOT NULL DEFAULT 0,
    output_tokens INTEGER NOT NULL DEFAULT 0,
    cost_usd REAL NOT NULL DEFAULT 0,
    ok INTEGER NOT NULL DEFAULT 1
);
CREATE INDEX IF NOT EXISTS idx_usage_ts ON ai_usage(ts);
CREATE TABLE IF NOT EXISTS scheduled (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    kind TEXT NOT NULL,
    run_at INTEGER NOT NULL,
    payload TEXT NOT NULL,
    label TEXT NOT NULL DEFAULT ''
);
CREATE TABLE IF NOT EXISTS projects (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    description TEXT NOT NULL DEFAULT '',
    position INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS thread_project (
    thread_id TEXT PRIMARY KEY,
    project_id INTEGER NOT NULL,
    manual INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS thread_summary (
    thread_id TEXT PRIMARY KEY,
    last_id TEXT NOT NULL,
    summary TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS invites (
    message_id TEXT PRIMARY KEY,
    uid TEXT NOT NULL DEFAULT '',
    method TEXT NOT NULL DEFAULT '',
    summary TEXT NOT NULL DEFAULT '',
    location TEXT NOT NULL DEFAULT '',
    organizer TEXT NOT NULL DEFAULT '',
    start_ms INTEGER NOT NULL DEFAULT 0,
    end_ms INTEGER NOT NULL DEFAULT 0,
    all_day INTEGER NOT NULL DEFAULT 0,
    status TEXT NOT NULL DEFAULT '',
    gcal_id TEXT NOT NULL DEFAULT '',
    imported INTEGER NOT NULL DEFAULT 0,
    error TEXT NOT NULL DEFAULT '',
    ics TEXT NOT NULL DEFAULT '',
    internal_date INTEGER NOT NULL DEFAULT 0,
    reminded INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS idx_inv_uid ON invites(uid);
)sql";

struct LaterColumn {
    std::string_view name;
    std::string_view type;
};

// Columns that older files lack; appended in this order.
constexpr std::array<LaterColumn, 6> kLaterMessageColumns{{
    {"attachments", "TEXT NOT NULL DEFAULT '[]'"},
    {"category", "TEXT"},
    {"snooze_until", "INTEGER NOT NULL DEFAULT 0"},
    {"reaction", "TEXT NOT NULL DEFAULT ''"},
    {"in_reply_to", "TEXT NOT NULL DEFAULT ''"},
    {"bulk", "TEXT NOT NULL DEFAULT ''"},
}};

constexpr std::array<std::string_view, 12> kLaterSchema{
    "CREATE INDEX IF NOT EXISTS idx_list ON messages("
    "labels, snooze_until, category, is_unread, thread_id, internal_date, id);",

    "CREATE INDEX IF NOT EXISTS idx_thread_meta ON messages("
    "thread_id, internal_date, labels, is_unread, snooze_until, category, id);"
    "DROP INDEX IF EXISTS idx_msg_thread;",

    "CREATE TABLE IF NOT EXISTS cal_events ("
    "id TEXT PRIMARY KEY, start_ms INTEGER NOT NULL, end_ms INTEGER NOT NULL, json TEXT NOT NULL);"
    "CREATE INDEX IF NOT EXISTS idx_cal_range ON cal_events(start_ms, end_ms);",

    "CREATE TABLE IF NOT EXISTS sender_rules ("
    "sender TEXT NOT NULL, kind TEXT NOT NULL, value TEXT NOT NULL, PRIMARY KEY (sender, kind));",

    // Thread resolution looks every fetched message's parent up by its Message-ID.
    "CREATE INDEX IF NOT EXISTS idx_msg_id_header ON messages(message_id_header);",

    // Files the user picked in a host dialog; only the main database's table is read.
    "CREATE TABLE IF NOT EXISTS picked_files ("
    "path TEXT NOT NULL, purpose TEXT NOT NULL, at INTEGER NOT NULL, PRIMARY KEY (path, purpose));",

    // A sender's usual category weighs the From values of the categorised messages: read from
    // here, not from rows that hold the bodies.
    "CREATE INDEX IF NOT EXISTS idx_msg_sender_category ON messages(from_addr, category) "
    "WHERE category IS NOT NULL AND category != 'reply';",

    // Gmail ids whose fetch failed, asked for again by later syncs.
    "CREATE TABLE IF NOT EXISTS fetch_retry ("
    "message_id TEXT PRIMARY KEY, attempts INTEGER NOT NULL, last_error TEXT NOT NULL);",

    // Newest-first walks of a folder or of search hits test each message's folder and take its
    // thread from the index alone, never from the row that holds the bodies.
    "CREATE INDEX IF NOT EXISTS idx_msg_date_meta ON messages("
    "internal_date DESC, thread_id, labels, snooze_until, category);"
    "DROP INDEX IF EXISTS idx_msg_date;",

    // The snoozed folder holds about one message in a hundred: its page and searches read
    // these entries only.
    "CREATE INDEX IF NOT EXISTS idx_msg_snoozed ON messages("
    "internal_date DESC, thread_id, labels, is_unread, snooze_until) WHERE snooze_until > 0;",

    // A project's threads from its index entries alone, never from the table's rows.
    "CREATE INDEX IF NOT EXISTS idx_tp_project_thread ON thread_project(project_id, thread_id);"
    "DROP INDEX IF EXISTS idx_tp_project;",

    // First saves of Gmail drafts not yet answered to the page, and each draft's latest
    // version; neither goes with a resync's wipe of the mail.
    "CREATE TABLE IF NOT EXISTS draft_creates ("
    "token TEXT PRIMARY KEY, draft_id TEXT NOT NULL DEFAULT '');"
    "CREATE TABLE IF NOT EXISTS draft_versions ("
    "draft_id TEXT PRIMARY KEY, message_id TEXT NOT NULL);",
};

struct DataMigration {
    std::string_view marker;
    std::vector<std::string_view> statements;
};

const std::array<DataMigration, 3>& data_migrations() {
    static const std::array<DataMigration, 3> migrations{{
        {"migr_people",
         {"UPDATE messages SET category = 'people' WHERE category = 'info' AND thread_id IN "
          "(SELECT thread_id FROM messages WHERE instr(',' || labels || ',', ',SENT,') > 0)"}},
        {"migr_no_reply",
         {"UPDATE messages SET category = 'people' WHERE category = 'reply'",
          "UPDATE sender_rules SET value = 'people' WHERE kind = 'category' AND value = 'reply'"}},
        {"migr_usage_reset_1", {"DELETE FROM ai_usage"}},
    }};
    return migrations;
}

// The index and its three triggers, each made only where missing, then filled from the messages.
constexpr std::string_view kFullTextSchema = R"sql(
CREATE VIRTUAL TABLE IF NOT EXISTS msg_fts USING fts5(
    subject, from_addr, to_addr, body_text,
    content='messages', content_rowid='rowid',
    tokenize='unicode61 remove_diacritics 2'
);
CREATE TRIGGER IF NOT EXISTS msg_fts_ai AFTER INSERT ON messages BEGIN
    INSERT INTO msg_fts(rowid, subject, from_addr, to_addr, body_text)
    VALUES (new.rowid, new.subject, new.from_addr, new.to_addr, new.body_text);
END;
CREATE TRIGGER IF NOT EXISTS msg_fts_ad AFTER DELETE ON messages BEGIN
    INSERT INTO msg_fts(msg_fts, rowid, subject, from_addr, to_addr, body_text)
    VALUES ('delete', old.rowid, old.subject, old.from_addr, old.to_addr, old.body_text);
END;
CREATE TRIGGER IF NOT EXISTS msg_fts_au AFTER UPDATE OF subject, from_addr, to_addr, body_text ON messages BEGIN
    INSERT INTO msg_fts(msg_fts, rowid, subject, from_addr, to_addr, body_text)
    VALUES ('delete', old.rowid, old.subject, old.from_addr, old.to_addr, old.body_text);
    INSERT INTO msg_fts(rowid, subject, from_addr, to_addr, body_text)
    VALUES (new.rowid, new.subject, new.from_addr, new.to_addr, new.body_text);
END;
INSERT INTO msg_fts(msg_fts) VALUES ('rebuild');
)sql";

// What a page needs of each search hit, keyed by the message's rowid: its thread, date and the
// columns of the folder tests. A pass over the hits seeks these short rows instead of the rows
// that hold the bodies. Kept by its triggers in the writing transaction; derived data only.
constexpr std::string_view kHitMetaNames =
    "('msg_meta', 'msg_meta_ai', 'msg_meta_ad', 'msg_meta_au')";
constexpr std::string_view kHitMetaSchema = R"sql(
DROP TABLE IF EXISTS msg_meta;
DROP TRIGGER IF EXISTS msg_meta_ai;
DROP TRIGGER IF EXISTS msg_meta_ad;
DROP TRIGGER IF EXISTS msg_meta_au;
CREATE TABLE msg_meta (
    msg_rowid INTEGER PRIMARY KEY,
    thread_id TEXT NOT NULL,
    internal_date INTEGER NOT NULL,
    labels TEXT NOT NULL,
    snooze_until INTEGER,
    category TEXT,
    is_unread INTEGER
);
CREATE TRIGGER msg_meta_ai AFTER INSERT ON messages BEGIN
    INSERT OR REPLACE INTO msg_meta VALUES (new.rowid, new.thread_id, new.internal_date,
        new.labels, new.snooze_until, new.category, new.is_unread);
END;
CREATE TRIGGER msg_meta_ad AFTER DELETE ON messages BEGIN
    DELETE FROM msg_meta WHERE msg_rowid = old.rowid;
END;
CREATE TRIGGER msg_meta_au AFTER UPDATE ON messages WHEN old.rowid IS NOT new.rowid
    OR old.thread_id IS NOT new.thread_id OR old.internal_date IS NOT new.internal_date
    OR old.labels IS NOT new.labels OR old.snooze_until IS NOT new.snooze_until
    OR old.category IS NOT new.category OR old.is_unread IS NOT new.is_unread BEGIN
    DELETE FROM msg_meta WHERE msg_rowid = old.rowid;
    INSERT OR REPLACE INTO msg_meta VALUES (new.rowid, new.thread_id, new.internal_date,
        new.labels, new.snooze_until, new.category, new.is_unread);
END;
INSERT INTO msg_meta SELECT rowid, thread_id, internal_date, labels, snooze_until, category,
    is_unread FROM messages;
)sql";

// The newest date among the messages of each block of 1,024 rowids, never less (a delete leaves
// it): a search page visits its hits' blocks newest first and stops at the first that cannot
// reach the page. Kept by its triggers in the writing transaction; derived data only.
constexpr std::string_view kBlockDateNames =
    "('msg_block_date', 'msg_block_date_ai', 'msg_block_date_au')";
constexpr std::string_view kBlockDateSchema = R"sql(
DROP TABLE IF EXISTS msg_block_date;
DROP TRIGGER IF EXISTS msg_block_date_ai;
DROP TRIGGER IF EXISTS msg_block_date_au;
CREATE TABLE msg_block_date (
    block INTEGER PRIMARY KEY,
    newest INTEGER NOT NULL
);
CREATE TRIGGER msg_block_date_ai AFTER INSERT ON messages BEGIN
    INSERT INTO msg_block_date VALUES (new.rowid >> 10, new.internal_date)
        ON CONFLICT (block) DO UPDATE SET newest = excluded.newest WHERE excluded.newest > newest;
END;
CREATE TRIGGER msg_block_date_au AFTER UPDATE ON messages WHEN old.rowid IS NOT new.rowid
    OR old.internal_date IS NOT new.internal_date BEGIN
    INSERT INTO msg_block_date VALUES (new.rowid >> 10, new.internal_date)
        ON CONFLICT (block) DO UPDATE SET newest = excluded.newest WHERE excluded.newest > newest;
END;
INSERT INTO msg_block_date SELECT msg_rowid >> 10, max(internal_date) FROM msg_meta GROUP BY 1;
)sql";

// Substring indexes (trigrams, case folded) of what the sender history searches with instr:
// the From of the categorised messages and the joined To and Cc of the sent ones. A search of
// a new message's sender then reads only the rows that can hold it. Each trigger writes only
// when a row enters, leaves or changes its text, so new mail without a category, and label
// changes of received mail, pay only the conditions.
constexpr std::string_view kSenderIndexNames =
    "('msg_fts_senders', 'msg_fts_senders_ai', 'msg_fts_senders_ad', 'msg_fts_senders_au', "
    "'msg_fts_sent_to', 'msg_fts_sent_to_ai', 'msg_fts_sent_to_ad', 'msg_fts_sent_to_au')";
constexpr std::size_t kSenderIndexParts = 8;

struct SenderIndex {
    std::string_view table;
    std::string_view text;      // of a row named {0}
    std::string_view condition; // of a row named {0}
    std::string_view columns;   // that the update trigger watches
};

constexpr std::array<SenderIndex, 2> kSenderIndexes{{
    {"msg_fts_senders", "{0}.from_addr", "({0}.category IS NOT NULL AND {0}.category != 'reply')",
     "from_addr, category"},
    {"msg_fts_sent_to", "{0}.to_addr || ',' || {0}.cc",
     "(instr(',' || {0}.labels || ',', ',SENT,') > 0)", "labels, to_addr, cc"},
}};

std::string sender_index_sql(const SenderIndex& index) {
    auto text = [&](std::string_view row) {
        return fmt::format(fmt::runtime(index.text), row);
    };
    auto holds = [&](std::string_view row) {
        return fmt::format(fmt::runtime(index.condition), row);
    };
    auto add = [&](std::string_view row) {
        return fmt::format("INSERT INTO {0}(rowid, t) SELECT {1}.rowid, {2} WHERE {3};",
                           index.table, row, text(row), holds(row));
    };
    auto remove = [&](std::string_view row) {
        return fmt::format("INSERT INTO {0}({0}, rowid, t) SELECT 'delete', {1}.rowid, {2} "
                           "WHERE {3};",
                           index.table, row, text(row), holds(row));
    };
    return fmt::format(
        "DROP TABLE IF EXISTS {0}; DROP TRIGGER IF EXISTS {0}_ai; DROP TRIGGER IF EXISTS {0}_ad; "
        "DROP TRIGGER IF EXISTS {0}_au;"
        "CREATE VIRTUAL TABLE {0} USING fts5(t, content='', tokenize='trigram');"
        "CREATE TRIGGER {0}_ai AFTER INSERT ON messages WHEN {1} BEGIN {2} END;"
        "CREATE TRIGGER {0}_ad AFTER DELETE ON messages WHEN {3} BEGIN {4} END;"
        "CREATE TRIGGER {0}_au AFTER UPDATE OF {5} ON messages WHEN {6} IS NOT {7} OR ({3} "
        "AND {8} IS NOT {9}) BEGIN {4} {2} END;"
        "INSERT INTO {0}(rowid, t) SELECT rowid, {10} FROM messages WHERE {11};",
        index.table, holds("new"), add("new"), holds("old"), remove("old"), index.columns,
        holds("old"), holds("new"), text("old"), text("new"), text("messages"), holds("messages"));
}

constexpr std::array<std::string_view, 7> kMailTables{
    "messages", "scheduled",    "thread_project", "thread_summary",
    "invites",  "sender_rules", "cal_events",
};

// Table names come from the file itself; quoting keeps any name a single identifier.
std::string quoted_identifier(std::string_view name) {
    std::string out = "\"";
    for (char c : name) {
        out += c;
        if (c == '"')
            out += '"';
    }
    out += '"';
    return out;
}

void log_ignored(std::string_view what, const std::string& error) {
    applog::log_line("ERROR", fmt::format("{}: {}", what, error));
}

Status add_missing_message_columns(Connection& conn) {
    for (const auto& column : kLaterMessageColumns) {
        BRINDLET_TRY_ASSIGN(auto present,
                            exists(conn,
                                   "SELECT 1 FROM pragma_table_info('messages') WHERE name = ?1",
                                   {column.name}));
        if (!present)
            BRINDLET_TRY(exec(conn, fmt::format("ALTER TABLE messages ADD COLUMN {} {}",
                                                column.name, column.type)));
    }
    return {};
}

Status create_later_schema(Connection& conn) {
    for (std::string_view batch : kLaterSchema)
        BRINDLET_TRY(exec_batch(conn, batch));
    return {};
}

// A data migration never stops the open: an unreadable marker counts as done, and a failing
// step is logged and left unmarked, its changes undone, so the next open tries it again.
void run_data_migration(Connection& conn, const DataMigration& migration) {
    auto done = exists(conn, fmt::format("SELECT 1 FROM settings WHERE key = '{}' AND value = '1'",
                                         migration.marker));
    if (!done) {
        log_ignored(fmt::format("DB migration {} check", migration.marker), done.error());
        return;
    }
    if (*done)
        return;
    const std::string mark = fmt::format(
        "INSERT OR REPLACE INTO settings (key, value) VALUES ('{}', '1')", migration.marker);
    auto step = in_transaction(conn, [&]() -> Status {
        for (std::string_view sql : migration.statements)
            BRINDLET_TRY(exec(conn, sql));
        return exec(conn, mark);
    });
    if (!step)
        log_ignored(fmt::format("DB migration {}", migration.marker), step.error());
}

// The claim protocol of scheduled rows: state 0 waiting, 1 claimed, 2 on the wire, 3 parked,
// 4 accepted; attempts counts the retryable failures in a row; sent_copy holds an accepted
// message until its Sent copy is filed.
Status add_scheduled_claim_columns(Connection& conn) {
    constexpr std::pair<std::string_view, std::string_view> kColumns[] = {
        {"state", "INTEGER NOT NULL DEFAULT 0"},
        {"attempts", "INTEGER NOT NULL DEFAULT 0"},
        {"sent_copy", "TEXT NOT NULL DEFAULT ''"}};
    for (const auto& [column, type] : kColumns) {
        BRINDLET_TRY_ASSIGN(auto present,
                            exists(conn,
                                   "SELECT 1 FROM pragma_table_info('scheduled') WHERE name = ?1",
                                   {std::string(column)}));
        if (!present)
            BRINDLET_TRY(
                exec(conn, fmt::format("ALTER TABLE scheduled ADD COLUMN {} {}", column, type)));
    }
    return {};
}

Status add_project_label_column(Connection& conn) {
    BRINDLET_TRY_ASSIGN(
        auto present,
        exists(conn, "SELECT 1 FROM pragma_table_info('projects') WHERE name = 'gmail_label'"));
    if (present)
        return {};
    return exec(conn, "ALTER TABLE projects ADD COLUMN gmail_label TEXT NOT NULL DEFAULT ''");
}

// Made whole in one transaction or not at all. An index that lacks a part (older versions built
// it without a transaction) is completed and rebuilt; without its triggers search would
// silently stop seeing new and changed mail.
Status create_full_text_index(Connection& conn) {
    BRINDLET_TRY_ASSIGN(auto parts,
                        query_int64(conn, "SELECT count(*) FROM sqlite_master WHERE name IN "
                                          "('msg_fts', 'msg_fts_ai', 'msg_fts_ad', 'msg_fts_au')"));
    if (parts.value_or(0) == 4)
        return {};
    BRINDLET_TRY_ASSIGN(auto transaction, Transaction::begin(conn));
    BRINDLET_TRY(exec_batch(conn, kFullTextSchema));
    return transaction.commit();
}

// Made whole in one transaction; a store that lacks a part has it rebuilt from the messages.
Status create_hit_meta(Connection& conn) {
    BRINDLET_TRY_ASSIGN(auto parts, query_int64(conn, fmt::format("SELECT count(*) FROM "
                                                                  "sqlite_master WHERE name IN {}",
                                                                  kHitMetaNames)));
    if (parts.value_or(0) == 4)
        return {};
    BRINDLET_TRY_ASSIGN(auto transaction, Transaction::begin(conn));
    BRINDLET_TRY(exec_batch(conn, kHitMetaSchema));
    return transaction.commit();
}

// Made whole in one transaction from msg_meta, which create_hit_meta has made whole before.
Status create_block_dates(Connection& conn) {
    BRINDLET_TRY_ASSIGN(auto parts, query_int64(conn, fmt::format("SELECT count(*) FROM "
                                                                  "sqlite_master WHERE name IN {}",
                                                                  kBlockDateNames)));
    if (parts.value_or(0) == 3)
        return {};
    BRINDLET_TRY_ASSIGN(auto transaction, Transaction::begin(conn));
    BRINDLET_TRY(exec_batch(conn, kBlockDateSchema));
    return transaction.commit();
}

// Made whole in one transaction; a store that lacks a part has both rebuilt from the messages.
Status create_sender_indexes(Connection& conn) {
    BRINDLET_TRY_ASSIGN(auto parts, query_int64(conn, fmt::format("SELECT count(*) FROM "
                                                                  "sqlite_master WHERE name IN {}",
                                                                  kSenderIndexNames)));
    if (parts.value_or(0) == static_cast<std::int64_t>(kSenderIndexParts))
        return {};
    BRINDLET_TRY_ASSIGN(auto transaction, Transaction::begin(conn));
    for (const auto& index : kSenderIndexes)
        BRINDLET_TRY(exec_batch(conn, sender_index_sql(index)));
    return transaction.commit();
}

void reset_busy_timeout(Connection& conn, std::string_view which) {
    if (auto st = conn.set_busy_timeout(kBusyTimeout); !st)
        log_ignored(fmt::format("DB busy timeout of the {}", which), st.error());
}

Status delete_all_rows(Connection& conn) {
    std::vector<std::string> tables;
    BRINDLET_TRY(query(conn,
                       "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE "
                       "'sqlite_%' AND name NOT LIKE 'msg_fts%'",
                       [&](const Statement& row) { tables.push_back(row.column_text(0)); }));
    for (const std::string& table : tables)
        BRINDLET_TRY(exec(conn, "DELETE FROM " + quoted_identifier(table)));
    return {};
}

Status migrate(Connection& writer) {
    BRINDLET_TRY(exec_batch(writer, kBaseSchema));
    BRINDLET_TRY(add_missing_message_columns(writer));
    BRINDLET_TRY(create_later_schema(writer));
    for (const auto& migration : data_migrations())
        run_data_migration(writer, migration);
    BRINDLET_TRY(add_project_label_column(writer));
    BRINDLET_TRY(add_scheduled_claim_columns(writer));
    BRINDLET_TRY(create_full_text_index(writer));
    BRINDLET_TRY(create_sender_indexes(writer));
    BRINDLET_TRY(create_hit_meta(writer));
    BRINDLET_TRY(create_folder_walks(writer));
    BRINDLET_TRY(create_block_dates(writer));
    BRINDLET_TRY(ensure_assign_log(writer));
    return ensure_count_summary(writer);
}

Status register_functions(Connection& conn) {
    BRINDLET_TRY(register_rowid_set(conn));
    return register_page_functions(conn);
}

Result<Connection> open_reader(const std::string& file) {
    BRINDLET_TRY_ASSIGN(auto reader, Connection::open(file, kReaderFlags));
    BRINDLET_TRY(register_functions(reader));
    reset_busy_timeout(reader, "reader");
    // List pages and counts read many rows per call; mapped pages and a larger cache spare the
    // copies and system calls of page reads.
    if (auto st = exec_batch(reader, "PRAGMA mmap_size=1073741824; PRAGMA cache_size=-16384;"); !st)
        log_ignored("DB reader cache settings", st.error());
    return reader;
}

Status check_path(const std::string& file) {
    if (!utf8::is_valid(file))
        return fail(db_error_text("the file path is not valid UTF-8"));
    return {};
}

} // namespace

Result<DbHandle> open_db(const std::filesystem::path& path) {
    const std::string& file = path.native();
    BRINDLET_TRY(check_path(file));
    // A new database is the user's alone from its first byte; its journals take its mode.
    if (const int fd =
            ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        fd >= 0)
        ::close(fd);
    BRINDLET_TRY_ASSIGN(auto writer, Connection::open(file, kWriterFlags));
    BRINDLET_TRY(migrate(writer));
    reset_busy_timeout(writer, "writer");
    BRINDLET_TRY(register_functions(writer));
    BRINDLET_TRY_ASSIGN(auto reader, open_reader(file));
    return std::make_shared<Db>(std::move(writer), std::move(reader));
}

namespace {

// The file as an immutable URI: read without its side files, which need room to be made.
std::string immutable_uri(const std::string& file) {
    std::string uri = "file:";
    for (const char c : file) {
        if (c == '%' || c == '?' || c == '#')
            uri += fmt::format("%{:02X}", static_cast<unsigned char>(c));
        else
            uri += c;
    }
    return uri + "?immutable=1";
}

} // namespace

Result<DbHandle> open_db_read_only(const std::filesystem::path& path) {
    const std::string& file = path.native();
    BRINDLET_TRY(check_path(file));
    // After a clean close there is no log to replay (a failed open may leave an empty one), and
    // nothing else writes the file while this handle refuses writes.
    std::error_code ec;
    const auto log_size = std::filesystem::file_size(file + "-wal", ec);
    const bool closed_cleanly = ec ? ec == std::errc::no_such_file_or_directory : log_size == 0;
    const std::string name = closed_cleanly ? immutable_uri(file) : file;
    BRINDLET_TRY_ASSIGN(auto writer, Connection::open(name, kExistingFlags));
    BRINDLET_TRY(exec(writer, "PRAGMA query_only = ON"));
    reset_busy_timeout(writer, "writer");
    BRINDLET_TRY(register_functions(writer));
    BRINDLET_TRY_ASSIGN(auto reader, open_reader(name));
    return std::make_shared<Db>(std::move(writer), std::move(reader), true);
}

Status wipe_mail_tables(Db& db) {
    return db.with_writer([](Connection& conn) {
        return in_transaction(conn, [&]() -> Status {
            // The summary and the assignment's list are emptied with the mail rather than row
            // by row through their triggers.
            BRINDLET_TRY(drop_count_summary(conn));
            BRINDLET_TRY(drop_assign_log(conn));
            for (std::string_view table : kMailTables)
                BRINDLET_TRY(exec(conn, fmt::format("DELETE FROM {}", table)));
            BRINDLET_TRY(rebuild_assign_log(conn));
            return rebuild_count_summary(conn);
        });
    });
}

Status wipe_database(Db& db) {
    return db.with_writer([](Connection& conn) -> Status {
        // The summary goes with everything else; the next open builds it again.
        auto wiped = in_transaction(conn, [&]() -> Status {
            BRINDLET_TRY(drop_count_summary(conn));
            BRINDLET_TRY(drop_assign_log(conn));
            BRINDLET_TRY(delete_all_rows(conn));
            return rebuild_assign_log(conn);
        });
        if (!wiped)
            return wiped;
        if (auto st = exec(conn, "INSERT INTO msg_fts(msg_fts) VALUES('delete-all')"); !st)
            log_ignored("DB wipe of the full-text index", st.error());
        for (const auto& index : kSenderIndexes)
            if (auto st = exec(
                    conn, fmt::format("INSERT INTO {0}({0}) VALUES('delete-all')", index.table));
                !st)
                log_ignored("DB wipe of the sender indexes", st.error());
        if (auto st = exec(conn, "VACUUM"); !st)
            log_ignored("DB compaction", st.error());
        return {};
    });
}

} // namespace brindlet::db
