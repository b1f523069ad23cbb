// Automatic sorting of the current mailbox: inbox categories, and projects by rule, sender
// history and the AI, with progress as the AI's batches finish.
#pragma once

#include "ai/feature.h"
#include "ai/projects.h"
#include "records/labels.h"
#include "records/views.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace brindlet::gmail {
class GmailApi;
}

namespace brindlet::cmd::projects {

// False when the rules or the sender's history put the head's thread in one of `projects`
// (the pair joins `placed`); true leaves it to the model, also after a failed write.
bool preassign_by_rules(db::Db& db, const std::vector<records::Rule>& rules,
                        const std::vector<records::Project>& projects, ai::Placements& placed,
                        const records::MessageView& head);

// [done, total] threads of the batches given to the model.
using AssignProgress = std::function<void(std::size_t done, std::size_t total)>;

// The number of threads placed in a project. The first batch error is the answer only when
// nothing was placed; a store failure ends the run at once. On Gmail the placed threads get
// their folder labels in the background.
Result<std::uint64_t> assign_projects(const ai::FeatureEnv& env, const gmail::GmailApi& api,
                                      std::optional<std::int64_t> limit,
                                      const AssignProgress& progress);

void register_sorting_commands();

} // namespace brindlet::cmd::projects
