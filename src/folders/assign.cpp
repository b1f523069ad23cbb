#include "folders/assign.h"

#include "db/assign_log.h"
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

using Labelled = std::vector<std::pair<std::string, std::string>>;

std::vector<db::ProjectLabel> linked(std::vector<db::ProjectLabel> projects) {
    std::erase_if(projects, [](const db::ProjectLabel& p) { return p.gmail_label.empty(); });
    return projects;
}

std::vector<std::string> labels_of(const std::vector<db::ProjectLabel>& projects) {
    std::vector<std::string> labels;
    for (const auto& p : projects)
        labels.push_back(p.gmail_label);
    return labels;
}

// Per project, the threads to file under it.
std::vector<std::vector<std::string>> moves_of(const std::vector<db::ProjectLabel>& projects,
                                               const Labelled& messages,
                                               std::vector<db::ThreadProject> assigned) {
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
    return moves;
}

// In project order; the first failed write stops the walk and is answered.
Status write_moves(db::Connection& conn, const std::vector<db::ProjectLabel>& projects,
                   std::vector<std::vector<std::string>>& moves) {
    for (std::size_t i = 0; i < projects.size(); ++i) {
        std::sort(moves[i].begin(), moves[i].end());
        for (const auto& thread_id : moves[i])
            BRINDLET_TRY(db::assign_thread_project(conn, thread_id, projects[i].id, true));
    }
    return {};
}

// Above this many noted threads one pass over the whole store is the quicker read.
constexpr std::int64_t kMostNoted = 5000;

} // namespace

Status assign_threads_from_labels(db::Db& db) {
    // One hold of the writer from the reads to the writes: nothing can change a thread between
    // them, and the list of noted threads is emptied knowing every note was looked at.
    Status outcome;
    BRINDLET_TRY(db.write_transaction([&](db::Connection& conn) -> Status {
        BRINDLET_TRY_ASSIGN(auto all, db::project_labels(conn));
        const auto projects = linked(std::move(all));
        if (projects.empty())
            return {};
        BRINDLET_TRY_ASSIGN(auto noted, db::pending_assign_count(conn));
        const bool whole = !noted || *noted > kMostNoted;
        if (!whole && *noted == 0)
            return {};
        BRINDLET_TRY_ASSIGN(auto messages, whole
                                               ? db::messages_holding_any(conn, labels_of(projects))
                                               : db::noted_thread_labels(conn));
        BRINDLET_TRY_ASSIGN(auto assigned,
                            whole ? db::thread_projects(conn) : db::noted_thread_projects(conn));
        auto moves = moves_of(projects, messages, std::move(assigned));
        // One commit for every move (a sync files up to a page of new threads); a failed write
        // stops the run and the moves before it are still committed, as they were one by one.
        outcome = write_moves(conn, projects, moves);
        // After a failure the noted threads stay noted for the next run, or all are looked at.
        if (outcome)
            outcome = db::close_assign_log(conn);
        return {};
    }));
    return outcome;
}

Status assign_all_threads_from_labels(db::Db& db) {
    BRINDLET_TRY_ASSIGN(auto all, db::project_labels(db));
    const auto projects = linked(std::move(all));
    if (projects.empty())
        return {};
    BRINDLET_TRY_ASSIGN(auto messages, db::messages_holding_any(db, labels_of(projects)));
    BRINDLET_TRY_ASSIGN(auto assigned, db::thread_projects(db));
    auto moves = moves_of(projects, messages, std::move(assigned));
    Status failed;
    BRINDLET_TRY(db.write_transaction([&](db::Connection& conn) -> Status {
        failed = write_moves(conn, projects, moves);
        return {};
    }));
    return failed;
}

} // namespace brindlet::folders
