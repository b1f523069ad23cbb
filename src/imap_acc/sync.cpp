#include "imap_acc/sync.h"

#include "db/labels.h"
#include "db/messages.h"
#include "db/refetchable.h"
#include "imap_acc/fill.h"
#include "imap_acc/mime_parse.h"
#include "imap_acc/state.h"
#include "log/log.h"

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <deque>
#include <fmt/format.h>
#include <mutex>
#include <set>
#include <thread>

namespace brindlet::imap_acc {
namespace {

constexpr std::size_t kFetchChunk = 20;
constexpr std::size_t kFlagWindow = 500;
// Chunks held between the fetcher and the parsers (and at least this many before the writer):
// enough to ride out a slow commit, few enough to bound the bodies in memory (about 20 x 60 KB
// each).
constexpr std::size_t kChunksAhead = 8;
// Threads that parse fetched chunks and tokenize them for the full-text index. With one, the
// full fetch of bench/imap_bench waited on parsing as long as on the writer (about 5 s of CPU
// each per 10,000 messages).
constexpr std::size_t kParsers = 3;
// UID FETCH commands sent before the oldest one's answers are read.
constexpr std::size_t kFetchesInFlight = 4;

// A parsed answer waiting for its batch, with the size of the body it came from and, from the
// pipelined fetch, its full-text tokens.
struct ParsedRow {
    PreparedRow row;
    std::size_t body_bytes = 0;
    std::optional<db::IndexTokens> tokens;
};

// A first-in first-out hand-off of at most `capacity` items between two threads. Closing it
// wakes both sides: push then refuses, pop drains what is left.
template <class T> class Handoff {
public:
    explicit Handoff(std::size_t capacity) : capacity_(capacity) {}

    bool push(T item) {
        std::unique_lock lock(mutex_);
        room_.wait(lock, [&] { return closed_ || items_.size() < capacity_; });
        if (closed_)
            return false;
        items_.push_back(std::move(item));
        ready_.notify_one();
        return true;
    }
    std::optional<T> pop() {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return closed_ || !items_.empty(); });
        if (items_.empty())
            return std::nullopt;
        T item = std::move(items_.front());
        items_.pop_front();
        room_.notify_one();
        return item;
    }
    void close() {
        std::lock_guard lock(mutex_);
        closed_ = true;
        ready_.notify_all();
        room_.notify_all();
    }

private:
    std::size_t capacity_;
    std::mutex mutex_;
    std::condition_variable ready_, room_;
    std::deque<T> items_;
    bool closed_ = false;
};

struct ParsedChunk {
    std::vector<ParsedRow> rows;
    std::optional<Error> fetch_failure; // the rows before it are still written
};

// Items numbered 0, 1, 2, … pushed in any order by several threads and popped in number order,
// at most `capacity` numbers ahead of the next one popped. Closing it wakes both sides: push
// then refuses, pop ends at the first number missing.
template <class T> class InOrder {
public:
    explicit InOrder(std::size_t capacity) : capacity_(capacity) {}

    bool push(std::size_t number, T item) {
        std::unique_lock lock(mutex_);
        room_.wait(lock, [&] { return closed_ || number < next_ + capacity_; });
        if (closed_)
            return false;
        items_.emplace(number, std::move(item));
        if (number == next_)
            ready_.notify_one();
        return true;
    }
    std::optional<T> pop() {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return closed_ || items_.contains(next_); });
        auto it = items_.find(next_);
        if (it == items_.end())
            return std::nullopt;
        T item = std::move(it->second);
        items_.erase(it);
        ++next_;
        room_.notify_all();
        return item;
    }
    void close() {
        std::lock_guard lock(mutex_);
        closed_ = true;
        ready_.notify_all();
        room_.notify_all();
    }

private:
    std::size_t capacity_;
    std::mutex mutex_;
    std::condition_variable ready_, room_;
    std::map<std::size_t, T> items_;
    std::size_t next_ = 0;
    bool closed_ = false;
};

std::vector<std::uint32_t> chunk_at(const std::vector<std::uint32_t>& uids, std::size_t at) {
    return {uids.begin() + static_cast<std::ptrdiff_t>(at),
            uids.begin() + static_cast<std::ptrdiff_t>(std::min(uids.size(), at + kFetchChunk))};
}

// Nothing for an answer without UID or body. A body GMime cannot read is still a row (its
// bytes as an attachment): the folder mark passes its UID, so a skipped one would be lost.
std::optional<ParsedRow> row_of(const FetchedMessage& answer, const std::string& role,
                                std::uint32_t validity) {
    if (answer.uid == 0 || !answer.body)
        return std::nullopt;
    ParsedMessage parsed = parse_message(*answer.body);
    if (parsed.unreadable)
        applog::log_line("WARN", fmt::format("IMAP: neperskaitomas laiškas ({} UID {}) išsaugotas "
                                             "kaip message.eml",
                                             role, answer.uid));
    return ParsedRow{
        prepare_row(parsed, role, validity, answer.uid, answer.flags, answer.internal_date_ms),
        answer.body->size(), std::nullopt};
}

// The parsed rows waiting for their transaction.
struct Batcher {
    db::Db& db;
    const FetchOptions& options;
    std::vector<ParsedRow> pending;
    std::size_t pending_bytes = 0;
    std::optional<std::string> clear_prefix;
    std::vector<StoredMessage> stored;
    db::RefetchableWrites writes{db};

    Status add(ParsedRow parsed) {
        pending_bytes += parsed.body_bytes;
        pending.push_back(std::move(parsed));
        if (pending.size() >= options.limits.rows || pending_bytes >= options.limits.bytes)
            return flush();
        return {};
    }

    // In fetch order: thread resolution (a reply finds a parent stored earlier in this same
    // batch), the placeholder rekey, then the upsert.
    Status flush() {
        if (pending.empty() && !clear_prefix)
            return {};
        Status written = writes.write_transaction([&](db::Connection& conn) -> Status {
            if (clear_prefix)
                BRINDLET_TRY(db::delete_messages_by_prefix(conn, *clear_prefix));
            for (auto& [row, bytes, tokens] : pending) {
                row.view.thread_id = resolve_thread(conn, row);
                (void)db::rekey_local_message(conn, row.view.message_id_header, row.view.id);
                BRINDLET_TRY(tokens ? db::upsert_message(conn, row.view, *tokens)
                                    : db::upsert_message(conn, row.view));
            }
            return {};
        });
        BRINDLET_TRY(std::move(written));
        clear_prefix.reset();
        for (auto& parsed : pending) {
            records::MessageView& view = parsed.row.view;
            stored.push_back({{std::move(view.id), std::move(view.thread_id),
                               std::move(view.from_addr), std::move(view.subject)},
                              view.is_unread});
        }
        pending.clear();
        pending_bytes = 0;
        return {};
    }
};

std::vector<std::string> sorted(std::vector<std::string> labels) {
    std::sort(labels.begin(), labels.end());
    return labels;
}

// EXISTS 0: the current generation goes, in one transaction.
Status delete_generation(db::Db& db, const std::string& role, std::uint32_t validity,
                         ImapSyncReport& report) {
    BRINDLET_TRY_ASSIGN(auto stored, stored_uid_labels(db, role, validity));
    if (stored.empty())
        return {};
    Status written = db.write_transaction([&](db::Connection& conn) -> Status {
        for (const auto& [uid, labels] : stored)
            BRINDLET_TRY(db::delete_message(conn, imap_message_id(role, validity, uid)));
        return {};
    });
    BRINDLET_TRY(std::move(written));
    report.changes += stored.size();
    return {};
}

// Flags of the newest 500 stored rows follow the server; rows gone from the window go.
Status refresh_flag_window(ImapSession& session, db::Db& db, const std::string& role,
                           std::uint32_t validity, ImapSyncReport& report) {
    BRINDLET_TRY_ASSIGN(auto stored, stored_uid_labels(db, role, validity));
    if (stored.empty())
        return {};
    const std::size_t count = stored.size();
    auto start_it = stored.begin();
    if (count > kFlagWindow)
        std::advance(start_it, static_cast<std::ptrdiff_t>(count - kFlagWindow));
    const std::uint32_t window_start = start_it->first;
    BRINDLET_TRY_ASSIGN(auto answers, session.uid_fetch_from(window_start, FetchItems::flags));

    std::set<std::uint32_t> present;
    std::vector<std::pair<std::string, std::vector<std::string>>> relabels;
    for (const auto& answer : answers) {
        if (answer.uid == 0)
            continue;
        present.insert(answer.uid);
        auto row = stored.find(answer.uid);
        if (row == stored.end())
            continue;
        auto wanted = labels_from_flags(role, answer.flags);
        if (sorted(wanted) != sorted(db::split_labels(row->second)))
            relabels.emplace_back(imap_message_id(role, validity, answer.uid), std::move(wanted));
    }
    std::vector<std::string> gone;
    for (auto it = start_it; it != stored.end(); ++it)
        if (!present.contains(it->first))
            gone.push_back(imap_message_id(role, validity, it->first));
    if (relabels.empty() && gone.empty())
        return {};
    Status written = db.write_transaction([&](db::Connection& conn) -> Status {
        for (const auto& [id, labels] : relabels)
            BRINDLET_TRY(db::set_message_labels(conn, id, labels));
        for (const auto& id : gone)
            BRINDLET_TRY(db::delete_message(conn, id));
        return {};
    });
    BRINDLET_TRY(std::move(written));
    report.changes += relabels.size() + gone.size();
    return {};
}

Status sync_incremental(ImapSession& session, db::Db& db, records::Folder& mark,
                        const std::string& role, const Selected& selected, ImapSyncReport& report,
                        const BatchLimits& limits) {
    const std::uint32_t validity = selected.uidvalidity;
    if (selected.exists == 0)
        return delete_generation(db, role, validity, report);
    std::uint32_t last = mark.last_uid;
    const bool nothing_new =
        selected.uidnext >= 1 && static_cast<std::uint32_t>(selected.uidnext - 1u) <= last;
    if (!nothing_new) {
        BRINDLET_TRY_ASSIGN(
            auto answers,
            session.uid_fetch_from(static_cast<std::uint32_t>(last + 1u), FetchItems::uids));
        // "L+1:*" also answers with the last message when nothing is newer.
        std::vector<std::uint32_t> fresh;
        for (const auto& a : answers)
            if (a.uid > last)
                fresh.push_back(a.uid);
        std::sort(fresh.begin(), fresh.end());
        fresh.erase(std::unique(fresh.begin(), fresh.end()), fresh.end());
        if (!fresh.empty()) {
            BRINDLET_TRY_ASSIGN(auto rows, imap_fetch_bodies(session, db, role, validity, fresh,
                                                             FetchOptions{limits, std::nullopt}));
            report.changes += rows.size();
            if (role == "inbox")
                for (auto& row : rows)
                    if (row.unread)
                        report.new_unread.push_back(std::move(row.ref));
            last = fresh.back();
        }
    }
    BRINDLET_TRY(refresh_flag_window(session, db, role, validity, report));
    mark.last_uid = last;
    return {};
}

} // namespace

Result<std::map<std::uint32_t, std::string>> stored_uid_labels(db::Db& db, const std::string& role,
                                                               std::uint32_t validity) {
    const std::string prefix = fmt::format("i:{}:{}:", role, validity);
    BRINDLET_TRY_ASSIGN(auto rows, db::messages_by_prefix(db, prefix));
    std::map<std::uint32_t, std::string> out;
    for (auto& [id, labels] : rows) {
        std::string_view rest = std::string_view(id).substr(prefix.size());
        std::uint32_t uid = 0;
        auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), uid);
        if (rest.empty() || ec != std::errc() || end != rest.data() + rest.size())
            continue;
        out.emplace(uid, std::move(labels));
    }
    return out;
}

Result<std::vector<StoredMessage>> imap_fetch_bodies_literal(ImapSession& session, db::Db& db,
                                                             const std::string& role,
                                                             std::uint32_t validity,
                                                             const std::vector<std::uint32_t>& uids,
                                                             const FetchOptions& options) {
    Batcher batch{db, options, {}, 0, options.clear_prefix, {}};
    for (std::size_t at = 0; at < uids.size(); at += kFetchChunk) {
        auto answers = session.uid_fetch(chunk_at(uids, at), FetchItems::full);
        if (!answers) {
            BRINDLET_TRY(batch.flush());
            return std::move(answers).take_error();
        }
        for (const auto& answer : *answers)
            if (auto row = row_of(answer, role, validity))
                BRINDLET_TRY(batch.add(std::move(*row)));
    }
    BRINDLET_TRY(batch.flush());
    return std::move(batch.stored);
}

Result<std::vector<StoredMessage>>
imap_fetch_bodies(ImapSession& session, db::Db& db, const std::string& role, std::uint32_t validity,
                  const std::vector<std::uint32_t>& uids, const FetchOptions& options) {
    // Each chunk goes with its number in fetch order, so the writer takes them in that order
    // whichever parser finishes first.
    Handoff<std::pair<std::size_t, Result<std::vector<FetchedMessage>>>> fetched(kChunksAhead);
    // A batch's worth of rows waits for the writer, so after a commit it starts the next batch
    // at once instead of waiting for the parsers to catch up.
    InOrder<ParsedChunk> parsed(
        std::max(kChunksAhead, (options.limits.rows + kFetchChunk - 1) / kFetchChunk));
    // The session is the fetcher's alone until it is joined. It keeps a few commands in
    // flight, so the server works on the next chunks while the answers of one are read.
    std::thread fetcher([&] {
        std::size_t next = 0;
        std::size_t number = 0;
        std::optional<Error> send_failure;
        for (;;) {
            while (!send_failure && next < uids.size() &&
                   session.fetches_in_flight() < kFetchesInFlight) {
                if (Status sent = session.uid_fetch_send(chunk_at(uids, next), FetchItems::full);
                    !sent)
                    send_failure = std::move(sent).take_error();
                next += kFetchChunk;
            }
            if (session.fetches_in_flight() == 0) {
                if (send_failure)
                    fetched.push({number, std::move(*send_failure)});
                break;
            }
            auto answers = session.uid_fetch_receive();
            const bool failed = !answers;
            if (!fetched.push({number++, std::move(answers)}) || failed)
                break;
        }
        fetched.close();
        // The answers of commands sent after a failure are read, so the session stays usable.
        session.uid_fetch_drain();
    });
    // Tokenizing for the full-text index was a quarter of the writer's work: done here instead.
    auto parse_chunks = [&] {
        while (auto item = fetched.pop()) {
            auto& [number, answers] = *item;
            ParsedChunk chunk;
            if (!answers)
                chunk.fetch_failure = std::move(answers).take_error();
            else
                for (const auto& answer : *answers)
                    if (auto row = row_of(answer, role, validity)) {
                        row->tokens = db::IndexTokens::of(row->row.view);
                        chunk.rows.push_back(std::move(*row));
                    }
            if (!parsed.push(number, std::move(chunk)))
                break;
        }
    };
    std::vector<std::thread> parsers;
    for (std::size_t i = 0; i < kParsers; ++i)
        parsers.emplace_back(parse_chunks);
    // The last parser to finish ends the writer's input.
    std::thread closer([&] {
        for (auto& parser : parsers)
            parser.join();
        parsed.close();
    });

    Batcher batch{db, options, {}, 0, options.clear_prefix, {}};
    auto written = [&]() -> Status {
        while (auto chunk = parsed.pop()) {
            for (auto& row : chunk->rows)
                BRINDLET_TRY(batch.add(std::move(row)));
            if (chunk->fetch_failure) {
                BRINDLET_TRY(batch.flush());
                return std::move(*chunk->fetch_failure);
            }
        }
        return batch.flush();
    }();
    // A store failure stops the helpers; the fetcher finishes the command it is in.
    fetched.close();
    parsed.close();
    fetcher.join();
    closer.join();
    BRINDLET_TRY(std::move(written));
    return std::move(batch.stored);
}

Status imap_sync_folder(ImapSession& session, db::Db& db, records::State& state,
                        const std::string& role, std::size_t first_fetch, ImapSyncReport& report,
                        const BatchLimits& limits) {
    auto name_it = state.names.find(role);
    if (name_it == state.names.end())
        return {};
    const std::string name = name_it->second;
    BRINDLET_TRY_ASSIGN(Selected selected, session.select(name));
    const std::uint32_t validity = selected.uidvalidity;
    auto mark_it = state.folders.find(role);
    if (mark_it != state.folders.end() && mark_it->second.validity == validity &&
        mark_it->second.name == name) {
        records::Folder mark = mark_it->second;
        BRINDLET_TRY(sync_incremental(session, db, mark, role, selected, report, limits));
        state.folders[role] = records::Folder{name, validity, mark.last_uid};
        return {};
    }
    const std::string prefix = fmt::format("i:{}:", role);
    auto all = session.uid_search_all();
    if (!all) {
        // The old rows go even when the search fails: this folder's identity changed.
        BRINDLET_TRY(db::delete_messages_by_prefix(db, prefix));
        return std::move(all).take_error();
    }
    std::vector<std::uint32_t> uids = std::move(*all);
    std::sort(uids.begin(), uids.end());
    const std::uint32_t greatest = uids.empty() ? 0 : uids.back();
    std::vector<std::uint32_t> newest(
        uids.rbegin(),
        uids.rbegin() + static_cast<std::ptrdiff_t>(std::min(uids.size(), first_fetch)));
    BRINDLET_TRY_ASSIGN(auto rows, imap_fetch_bodies(session, db, role, validity, newest,
                                                     FetchOptions{limits, prefix}));
    report.changes += rows.size();
    report.refetched = true;
    state.folders[role] = records::Folder{name, validity, greatest};
    return {};
}

Result<ImapSyncReport> imap_sync_account(const ImapCredentials& creds, db::Db& db,
                                         const ImapEnv& env) {
    BRINDLET_TRY_ASSIGN(const records::State loaded, read_imap_state(db));
    BRINDLET_TRY_ASSIGN(ImapSession session, ImapSession::connect(creds, env));
    records::State state = loaded;
    if (state.names.empty()) {
        BRINDLET_TRY_ASSIGN(state.names, detect_folder_roles(session));
    }
    ImapSyncReport report;
    for (const auto& [role, first_fetch] : kSyncRoles) {
        auto synced = imap_sync_folder(session, db, state, std::string(role), first_fetch, report);
        if (!synced && role == "inbox") {
            session.logout();
            return std::move(synced).take_error();
        }
    }
    BRINDLET_TRY(save_imap_state(db, loaded, state));
    session.logout();
    if (report.refetched)
        report.new_unread.clear();
    return report;
}

} // namespace brindlet::imap_acc
