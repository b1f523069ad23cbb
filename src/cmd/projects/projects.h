// Projects (the interface's folders) of the current mailbox, one thread's project, the hand-set
// category of a thread, and the background relabelling after automatic sorting.
#pragma once

#include "accounts/scope.h"
#include "cmd/mail/actions.h"
#include "records/views.h"
#include "util/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brindlet::gmail {
class GmailApi;
}

namespace brindlet::cmd::projects {

Result<std::vector<records::Project>> list_projects(const accounts::StoreCtx& ctx);

// Replaces the list, then on Gmail brings the folder labels in line and labels the threads of
// newly linked projects in the background. A token or label failure comes after the local
// change, which stays.
Result<std::vector<records::Project>> save_projects(const accounts::StoreCtx& ctx,
                                                    const gmail::GmailApi& api,
                                                    const std::vector<records::Project>& projects,
                                                    bool reassign);

// 0 for a no-project row, none without a row.
std::optional<std::int64_t> thread_project(const accounts::StoreCtx& ctx,
                                           const std::string& thread_id);

inline constexpr const char* kProjectUnknown = "Projektas nerastas";

// A manual assignment, 0 included; on Gmail the thread's folder label follows. A thread the
// store does not hold (mail::kThreadUnknown) or a project it does not list (kProjectUnknown)
// changes nothing. A token or label failure comes after the local change, which stays.
Status set_thread_project(const accounts::StoreCtx& ctx, const gmail::GmailApi& api,
                          const std::string& thread_id, std::int64_t project_id);

// "Nežinoma kategorija" for anything but people, info, newsletter and other; with `remember`
// also the sender's rule. A failed rule write keeps the category written.
Status store_thread_category(const accounts::StoreCtx& ctx, const std::string& thread_id,
                             const std::string& category, bool remember);

// Adds each (thread, project) pair's folder label, at most 5 at once, as a background task
// that ignores every failure.
void relabel_assigned_threads(state::AppState& state, db::DbHandle db, const gmail::GmailApi& api,
                              std::string token,
                              std::vector<std::pair<std::string, std::int64_t>> pairs);

void register_project_commands();

} // namespace brindlet::cmd::projects
