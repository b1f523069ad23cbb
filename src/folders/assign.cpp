#include "folders/assign.h"

#include "db/labels.h"
#include "db/projects.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace brindlet::folders {

namespace {

using Hits = std::vector<bool>;

// Per thread, which of the projects' labels its messages carry.
std::unordered_map<std::string, Hits>
label_hits(const std::vector<db::ProjectLabel>& projects,
           const std::vector<std::pair<std::string, std::string>>& messages) {
    // The projects each label is linked to; a message's list is split once, as labels_hold
    // splits it for each project.
    std::unordered_map<std::string_view, std::vector<std::size_t>> linked;
    for (std::size_t i = 0; i < projects.size(); ++i)
        linked[projects[i].gmail_label].push_back(i);
    std::unordered_map<std::string, Hits> hits;
    for (const auto& [thread_id, labels] : messages) {
        auto& row = hits[thread_id];
        row.resize(projects.size());
        for (std::string_view rest = labels;;) {
            const auto comma = rest.find(',');
            if (auto found = linked.find(rest.substr(0, comma)); found != linked.end())
                for (std::size_t i : found->second)
                    row[i] = true;
            if (comma == std::string_view::npos)
                break;
            rest.remove_prefix(comma + 1);
        }
    }
    return hits;
}

// Going through the projects in order would file the thread, marked manual, under each matching
// project it is not already in; the last one stays. None when that leaves the row as it was,
// also when the labels pass through other projects back to the manual row's own.
std::optional<std::size_t> final_project(const std::vector<db::ProjectLabel>& projects,
                                         const Hits& hits, const db::ThreadProject& start) {
    std::optional<std::size_t> last;
    bool writes = false;
    std::int64_t current = start.project_id;
    for (std::size_t i = 0; i < hits.size(); ++i) {
        if (!hits[i])
            continue;
        if (current != projects[i].id) {
            writes = true;
            current = projects[i].id;
        }
        last = i;
    }
    if (!writes || (start.manual && current == start.project_id))
        return std::nullopt;
    return last;
}

} // namespace

Status assign_threads_from_labels(db::Db& db) {
    BRINDLET_TRY_ASSIGN(auto projects, db::project_labels(db));
    std::erase_if(projects, [](const db::ProjectLabel& p) { return p.gmail_label.empty(); });
    if (projects.empty())
        return {};
    std::vector<std::string> labels;
    for (const auto& p : projects)
        labels.push_back(p.gmail_label);
    BRINDLET_TRY_ASSIGN(auto messages, db::messages_holding_any(db, labels));
    BRINDLET_TRY_ASSIGN(auto assigned, db::thread_projects(db));
    std::unordered_map<std::string, db::ThreadProject> current;
    for (auto& filed : assigned)
        current.emplace(filed.thread_id, std::move(filed));

    std::vector<std::vector<std::string>> moves(projects.size());
    for (const auto& [thread_id, hits] : label_hits(projects, messages)) {
        auto found = current.find(thread_id);
        static const db::ThreadProject none;
        const auto& start = found == current.end() ? none : found->second;
        if (auto target = final_project(projects, hits, start))
            moves[*target].push_back(thread_id);
    }
    // One commit for every move (a sync files up to a page of new threads); a failed write
    // stops the run and the moves before it are still committed, as they were one by one.
    Status failed;
    BRINDLET_TRY(db.write_transaction([&](db::Connection& conn) -> Status {
        for (std::size_t i = 0; i < projects.size(); ++i) {
            std::sort(moves[i].begin(), moves[i].end());
            for (const auto& thread_id : moves[i]) {
                failed = db::assign_thread_project(conn, thread_id, projects[i].id, true);
                if (!failed)
                    return {};
            }
        }
        return {};
    }));
    return failed;
}

} // namespace brindlet::folders
