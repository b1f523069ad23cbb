/*
 * Runs label work on the worker pool and keeps a count of unfinished tasks in the mailbox state. A
 * posted closure shares one guard object, which raises the count before the post and lowers it
 * when the last copy of the closure is destroyed. The wait blocks on the same lock and condition
 * variable until the count is zero or the time-out passes.
 */
#include "folders/background.h"

#include "folders/labels.h"
#include "util/runtime.h"

#include <mutex>

namespace brindlet::folders {

namespace {

// Counts one running task from its posting to its end, also when it throws.
class Running {
public:
    explicit Running(state::MailboxState& mailbox) : mailbox_(mailbox) {
        std::lock_guard lock(mailbox_.background_lock);
        ++mailbox_.background_running;
    }
    ~Running() {
        std::lock_guard lock(mailbox_.background_lock);
        // Notified with the lock still held, so a waiter cannot see zero and return before this
        // call is done.
        if (--mailbox_.background_running == 0)
            mailbox_.background_idle.notify_all();
    }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;

private:
    state::MailboxState& mailbox_;
};

} // namespace

void post_background(state::MailboxState& mailbox, Runtime& runtime, std::function<void()> task) {
    // Made before the post, so a wait begun right after this function already counts the task. The
    // shared pointer lets the closure be copied, which Running itself forbids.
    auto running = std::make_shared<Running>(mailbox);
    runtime.post([running, task = std::move(task)] { task(); });
}

bool wait_background_idle(state::MailboxState& mailbox, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mailbox.background_lock);
    return mailbox.background_idle.wait_for(lock, timeout,
                                            [&] { return mailbox.background_running == 0; });
}

void start_label_project_threads(state::MailboxState& mailbox, db::DbHandle db,
                                 const gmail::GmailApi& api, std::string token,
                                 std::vector<std::int64_t> project_ids) {
    post_background(
        mailbox, api.runtime(),
        [db = std::move(db), api, token = std::move(token), ids = std::move(project_ids)] {
            label_project_threads(*db, api, token, ids);
        });
}

} // namespace brindlet::folders
