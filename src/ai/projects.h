// Project suggestions from recent mail, and the AI step that places threads in projects.
#pragma once

#include "ai/feature.h"
#include "ai/style.h"
#include "db/projects.h"
#include "records/ai.h"
#include "records/views.h"
#include "util/bounded_gather.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace brindlet::ai {

using Placements =
    std::vector<std::pair<std::string, std::int64_t>>; // thread id, project (0: none)

// One batch's outcome; its threads count as done whether or not the call worked.
struct BatchResult {
    std::size_t threads = 0;
    Result<Placements> placements = Placements{};
};

Result<std::vector<records::ProjectSuggestion>> suggest_projects(const FeatureEnv& env,
                                                                 const SentRefresh& refresh_sent);

// Every head of the batch in order, with the project the model named when it is one of
// `projects`, else 0.
BatchResult ai_assign_threads(const AiEnv& env, const accounts::AiConfig& config,
                              const std::vector<records::Project>& projects,
                              const std::vector<db::ManualExample>& examples,
                              const std::vector<records::MessageView>& batch);

// Batches of 25 with at most 3 in flight; on_each(const BatchResult&) sees each as it
// finishes, in completion order, on the calling task and outside the gather's lock.
template <class OnEach>
std::vector<BatchResult> project_batch_stream(const AiEnv& env, const accounts::AiConfig& config,
                                              const std::vector<records::Project>& projects,
                                              const std::vector<db::ManualExample>& examples,
                                              const std::vector<records::MessageView>& heads,
                                              OnEach on_each) {
    std::vector<std::vector<records::MessageView>> batches;
    for (std::size_t i = 0; i < heads.size(); i += 25)
        batches.emplace_back(heads.begin() + static_cast<std::ptrdiff_t>(i),
                             heads.begin() +
                                 static_cast<std::ptrdiff_t>(std::min(i + 25, heads.size())));
    return bounded_gather(
        env.runtime, std::move(batches), 3,
        [&](const std::vector<records::MessageView>& batch) {
            return ai_assign_threads(env, config, projects, examples, batch);
        },
        std::move(on_each));
}

} // namespace brindlet::ai
