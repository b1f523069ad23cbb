// Batches of rows the caller fetches again when they are lost, since a mark saved later, in a
// plain write, says which rows it holds (the IMAP full fetch).
#pragma once

#include "db/db.h"
#include "util/result.h"

#include <functional>
#include <memory>

namespace brindlet::db {

// The batches of one fetch. Each is a Db::write_transaction whose commit does not wait for the
// disk; a crash still leaves all of its writes or none, and the next plain commit makes them
// durable too. While this lives the log is copied into the file after each commit on a thread
// and connection of its own, so the writer never waits for that copy; when that connection
// does not open, the writer copies in larger steps. The writer's own settings are back after
// each batch.
class RefetchableWrites {
public:
    explicit RefetchableWrites(Db& db);
    // Waits for the copy under way and the one last asked for.
    ~RefetchableWrites();
    RefetchableWrites(const RefetchableWrites&) = delete;
    RefetchableWrites& operator=(const RefetchableWrites&) = delete;

    Status write_transaction(const std::function<Status(Connection&)>& f);

private:
    class Checkpointer;
    Db& db_;
    std::unique_ptr<Checkpointer> checkpointer_;
};

} // namespace brindlet::db
