#include "db/refetchable.h"

#include "log/log.h"

#include <condition_variable>
#include <cstdint>
#include <fmt/format.h>
#include <mutex>
#include <optional>
#include <sqlite3.h>
#include <string>
#include <thread>

namespace brindlet::db {

namespace {

// Without a copier of its own, about 64 MB of log between copies into the file instead of
// 4 MB: each batch of a full fetch was written twice and the disk synced twice per commit.
constexpr int kRelaxedCheckpointPages = 16384;

struct Durability {
    std::int64_t synchronous = 0;
    std::int64_t checkpoint_pages = 0;
};

Result<Durability> relax(Connection& conn, std::int64_t checkpoint_pages) {
    BRINDLET_TRY_ASSIGN(auto synchronous, query_int64(conn, "PRAGMA synchronous"));
    BRINDLET_TRY_ASSIGN(auto pages, query_int64(conn, "PRAGMA wal_autocheckpoint"));
    if (!synchronous || !pages)
        return fail(db_error_text("the sync settings did not read"));
    BRINDLET_TRY(exec_batch(conn, fmt::format("PRAGMA synchronous = NORMAL; "
                                              "PRAGMA wal_autocheckpoint = {};",
                                              checkpoint_pages)));
    return Durability{*synchronous, *pages};
}

void restore(Connection& conn, const Durability& before) {
    if (auto st = exec_batch(conn, fmt::format("PRAGMA synchronous = {}; "
                                               "PRAGMA wal_autocheckpoint = {};",
                                               before.synchronous, before.checkpoint_pages));
        !st)
        applog::log_line("ERROR", fmt::format("DB sync settings: {}", st.error()));
}

} // namespace

// Copies the committed log into the file when asked, without waiting for readers or the
// writer; frames it cannot copy yet wait for the next request or the next plain commit.
class RefetchableWrites::Checkpointer {
public:
    explicit Checkpointer(Connection conn) : conn_(std::move(conn)), thread_([this] { run(); }) {}
    ~Checkpointer() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }
    Checkpointer(const Checkpointer&) = delete;
    Checkpointer& operator=(const Checkpointer&) = delete;

    void request() {
        {
            std::lock_guard lock(mutex_);
            requested_ = true;
        }
        wake_.notify_one();
    }

    // Once the log has grown past `frames`, lets the copies asked for finish before the next
    // batch, so that batch starts the log over instead of growing it further (a reader still
    // inside the log can prevent that; the next copy then tells).
    void settle_if_longer_than(int frames) {
        std::unique_lock lock(mutex_);
        if (log_frames_ < frames)
            return;
        idle_.wait(lock, [&] { return !requested_ && !copying_; });
        log_frames_ = 0;
    }

private:
    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return requested_ || stopping_; });
            if (!requested_)
                return;
            requested_ = false;
            copying_ = true;
            lock.unlock();
            const int frames = copy();
            lock.lock();
            copying_ = false;
            log_frames_ = frames;
            idle_.notify_all();
        }
    }
    // The frames in the log.
    int copy() {
        int frames = 0;
        const int rc = sqlite3_wal_checkpoint_v2(conn_.handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE,
                                                 &frames, nullptr);
        if (rc != SQLITE_OK && rc != SQLITE_BUSY && !logged_) {
            logged_ = true;
            applog::log_line("WARN",
                             fmt::format("DB checkpoint: {}", sqlite3_errmsg(conn_.handle())));
        }
        return frames;
    }

    Connection conn_;
    std::mutex mutex_;
    std::condition_variable wake_, idle_;
    bool requested_ = false;
    bool copying_ = false;
    bool stopping_ = false;
    int log_frames_ = 0;
    bool logged_ = false; // one line per fetch, not one per batch
    std::thread thread_;  // last: it starts once the rest is ready
};

namespace {

// Nothing when the store is not a file in log mode.
Result<std::optional<Connection>> checkpoint_connection(Db& db) {
    const std::string file = db.with_writer([](Connection& conn) -> std::string {
        const char* name = sqlite3_db_filename(conn.handle(), "main");
        return name ? name : "";
    });
    if (file.empty())
        return std::optional<Connection>();
    BRINDLET_TRY_ASSIGN(auto conn, Connection::open(file, kWriterFlags));
    // A connection copies the log only once it has read the file and found it in log mode.
    BRINDLET_TRY_ASSIGN(auto mode, query_text(conn, "PRAGMA journal_mode"));
    if (mode != "wal")
        return std::optional<Connection>();
    return std::optional<Connection>(std::move(conn));
}

} // namespace

RefetchableWrites::RefetchableWrites(Db& db) : db_(db) {
    auto conn = checkpoint_connection(db);
    if (!conn)
        applog::log_line("WARN", fmt::format("DB checkpoint connection: {}", conn.error()));
    else if (*conn)
        checkpointer_ = std::make_unique<Checkpointer>(std::move(**conn));
}

RefetchableWrites::~RefetchableWrites() = default;

Status RefetchableWrites::write_transaction(const std::function<Status(Connection&)>& f) {
    if (checkpointer_)
        checkpointer_->settle_if_longer_than(kRelaxedCheckpointPages);
    Status written = db_.with_writer([&](Connection& conn) -> Status {
        BRINDLET_TRY_ASSIGN(auto before, relax(conn, checkpointer_ ? 0 : kRelaxedCheckpointPages));
        Status in_tx = in_transaction(conn, [&] { return f(conn); });
        restore(conn, before);
        return in_tx;
    });
    if (written && checkpointer_)
        checkpointer_->request();
    return written;
}

} // namespace brindlet::db
