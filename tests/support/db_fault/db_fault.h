// Store failures on cue, through SQLite's own hooks on one connection: the authorizer denies
// the nth prepare, the progress handler interrupts the nth step, or a temporary trigger aborts
// the nth row write (RAISE(ABORT), which undoes that statement and leaves an open transaction
// open). Counting starts when the object is made; with n = 0 it only counts, so a clean run
// tells how many points a walk has to try. A fault fires once; the hooks go with the object.
#pragma once

#include "db/sqlite.h"

#include <string>
#include <vector>

struct sqlite3_context;
struct sqlite3_value;

namespace brindlet::testing {

enum class Fault { deny_prepare, interrupt_step, abort_write };

// "deny_prepare", "interrupt_step", "abort_write"
const char* fault_name(Fault fault);

class DbFault {
public:
    DbFault(db::Connection& conn, Fault fault, int n = 0);
    ~DbFault();
    DbFault(const DbFault&) = delete;
    DbFault& operator=(const DbFault&) = delete;

    // The prepares, steps or row writes seen so far.
    int seen() const { return seen_; }
    bool fired() const { return fired_; }

private:
    static int on_authorize(void* self, int action, const char*, const char*, const char*,
                            const char*);
    static int on_trace(unsigned type, void* self, void* stmt, void* sql);
    static int on_progress(void* self);
    static void on_write(sqlite3_context* ctx, int argc, sqlite3_value** argv);
    // Counts one more point; true when it is the one to fail.
    bool hit();
    void add_write_triggers();

    db::Connection& conn_;
    Fault fault_;
    int n_;
    int seen_ = 0;
    bool fired_ = false;
    // A new prepare or step starts at the next authorizer or progress call.
    bool prepare_pending_ = true;
    bool step_pending_ = false;
    std::vector<std::string> triggers_;
};

} // namespace brindlet::testing
