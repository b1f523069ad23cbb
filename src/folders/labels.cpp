/*
 * Keeps projects and the Gmail labels under the root label in step, in both directions.
 * sync_project_labels takes the projects as the truth and deletes, creates or renames labels,
 * while adopt_folder_labels takes a label list as the truth and deletes, renames, links or inserts
 * projects. The link between the two is the label id stored in the project's row, so a change of
 * name on either side is seen as a rename. The thread functions change Gmail first and the store
 * second.
 */
#include "folders/labels.h"

#include "db/labels.h"
#include "folders/assign.h"
#include "gmail/ops.h"
#include "util/text.h"

#include <algorithm>
#include <optional>

namespace brindlet::folders {

namespace {

// The pointer is into `rows` and holds only while that vector is neither changed nor destroyed.
const db::ProjectLabel* find_project(const std::vector<db::ProjectLabel>& rows, std::int64_t id) {
    auto it =
        std::find_if(rows.begin(), rows.end(), [id](const auto& row) { return row.id == id; });
    return it == rows.end() ? nullptr : &*it;
}

const records::Label* find_label(const std::vector<records::Label>& labels, std::string_view id) {
    auto it = std::find_if(labels.begin(), labels.end(),
                           [id](const auto& label) { return label.id == id; });
    return it == labels.end() ? nullptr : &*it;
}

// The linked label of project `id`, when it has one.
std::vector<std::string> label_of(const std::vector<db::ProjectLabel>& rows, std::int64_t id) {
    // The answer holds one id or none, so callers can pass it on as a list of labels to add or
    // remove. An id that no row has gives the empty list too.
    const auto* row = find_project(rows, id);
    if (!row || row->gmail_label.empty())
        return {};
    return {row->gmail_label};
}

// Failures are passed over: the project is gone either way.
void delete_removed_labels(const gmail::GmailApi& api, std::string_view token, db::Db& db,
                           const std::vector<db::ProjectLabel>& old,
                           const std::vector<db::ProjectLabel>& current) {
    for (const auto& row : old) {
        // Gone means that the id is no longer among the current rows; a project that was merely
        // renamed keeps its id and its label.
        if (row.gmail_label.empty() || find_project(current, row.id))
            continue;
        (void)gmail::delete_gmail_label(api, token, row.gmail_label);
        (void)db::remove_label_everywhere(db, row.gmail_label);
    }
}

// The part after "Folders/" of a project label: not blank, without a further "/".
std::optional<std::string_view> project_label_rest(std::string_view name) {
    constexpr std::string_view kPrefix = "Folders/";
    if (!name.starts_with(kPrefix))
        return std::nullopt;
    const auto rest = name.substr(kPrefix.size());
    // The name comes back untrimmed: "Folders/ A" gives " A", while "Folders/ " and "Folders/A/B"
    // give nothing.
    if (text::trim(rest).empty() || rest.find('/') != std::string_view::npos)
        return std::nullopt;
    return rest;
}

// ASCII letters without regard to case, every other byte exactly.
bool same_trimmed_name(std::string_view a, std::string_view b) {
    return text::iequals_ascii(text::trim(a), text::trim(b));
}

// Answers whether the store was changed. The link by id is tried before names, so a label renamed
// on Gmail renames its project instead of making a second one. A label no row is linked to takes
// the first unlinked project of the same name, and only without one becomes a new project.
Result<bool> adopt_one(db::Db& db, const std::vector<db::ProjectLabel>& rows,
                       const records::Label& label, std::string_view rest) {
    for (const auto& row : rows) {
        if (row.gmail_label != label.id)
            continue;
        if (row.name == rest)
            return false;
        BRINDLET_TRY(db::rename_project(db, row.id, std::string(rest)));
        return true;
    }
    for (const auto& row : rows) {
        if (row.gmail_label.empty() && same_trimmed_name(row.name, rest)) {
            BRINDLET_TRY(db::set_project_gmail_label(db, row.id, label.id));
            return true;
        }
    }
    BRINDLET_TRY(db::insert_project(db, std::string(rest), label.id));
    return true;
}

} // namespace

std::string folder_label_name(std::string_view project_name) {
    std::string rest(text::trim(project_name));
    // A "/" would nest the label one level deeper, and project_label_rest refuses such names when
    // labels are read back. " A/B " becomes "Folders/A-B".
    std::replace(rest.begin(), rest.end(), '/', '-');
    return std::string(kRootLabel) + "/" + rest;
}

Result<std::string> create_folder_label(const gmail::GmailApi& api, std::string_view token,
                                        std::vector<records::Label>& labels,
                                        std::string_view name) {
    for (const auto& label : labels)
        if (text::iequals_ascii(label.name, name))
            return label.id;
    BRINDLET_TRY_ASSIGN(auto created, gmail::gmail_create_label(api, token, name));
    // The caller's list grows with the new label, so a later call with the same name finds it and
    // sends no second create request.
    labels.push_back(created);
    return created.id;
}

Result<std::vector<std::int64_t>> sync_project_labels(const gmail::GmailApi& api,
                                                      std::string_view token, db::Db& db,
                                                      const std::vector<db::ProjectLabel>& old) {
    // Both lists are read before the first deletion, so a failure of either read leaves Gmail and
    // the store as they were.
    BRINDLET_TRY_ASSIGN(auto labels, gmail::list_labels(api, token));
    BRINDLET_TRY_ASSIGN(auto current, db::project_labels(db));
    delete_removed_labels(api, token, db, old, current);
    std::vector<std::int64_t> linked;
    for (const auto& row : current) {
        const std::string full = folder_label_name(row.name);
        // This points into `labels`, which create_folder_label may grow and so move in memory.
        // That happens only in the branch where the pointer is null.
        const records::Label* label =
            row.gmail_label.empty() ? nullptr : find_label(labels, row.gmail_label);
        // Covers a project never linked and one whose linked label is missing from the list. The
        // root label is looked up or created before the nested one.
        if (!label) {
            BRINDLET_TRY(create_folder_label(api, token, labels, kRootLabel));
            BRINDLET_TRY_ASSIGN(auto id, create_folder_label(api, token, labels, full));
            BRINDLET_TRY(db::set_project_gmail_label(db, row.id, id));
            linked.push_back(row.id);
        } else if (label->name != full) {
            // The comparison is exact, so a change of letter case alone also renames the label.
            BRINDLET_TRY(gmail::patch_gmail_label(api, token, label->id, full));
        }
    }
    return linked;
}

Result<bool> adopt_folder_labels(db::Db& db, const std::vector<records::Label>& labels) {
    bool changed = false;
    BRINDLET_TRY_ASSIGN(auto before, db::project_labels(db));
    // The list must be complete: a linked project is deleted merely because its label id is not in
    // it. Projects without a link are kept.
    for (const auto& row : before) {
        if (row.gmail_label.empty() || find_label(labels, row.gmail_label))
            continue;
        BRINDLET_TRY(db::delete_project(db, row.id));
        changed = true;
    }
    // Read once: the links and projects made below do not change what later labels see.
    BRINDLET_TRY_ASSIGN(auto rows, db::project_labels(db));
    for (const auto& label : labels) {
        const auto rest = project_label_rest(label.name);
        if (!rest)
            continue;
        BRINDLET_TRY_ASSIGN(const bool one, adopt_one(db, rows, label, *rest));
        // adopt_one has already run on the line above, so the short circuit skips no label.
        changed = changed || one;
    }
    // Runs once after all labels, when the links it files threads by are in place.
    if (changed)
        BRINDLET_TRY(assign_threads_from_labels(db));
    return changed;
}

void label_project_threads(db::Db& db, const gmail::GmailApi& api, std::string_view token,
                           const std::vector<std::int64_t>& project_ids) {
    auto rows = db::project_labels(db);
    if (!rows)
        return;
    for (std::int64_t id : project_ids) {
        const auto label = label_of(*rows, id);
        if (label.empty())
            continue;
        auto threads = db::project_thread_ids(db, id);
        if (!threads)
            continue;
        // The store takes the label only after Gmail accepted it, so a refused thread does not
        // look labelled locally. The loop then goes on with the next thread.
        for (const auto& thread : *threads)
            if (gmail::modify_thread(api, token, thread, label, {}))
                (void)db::modify_thread_labels(db, thread, label, {});
    }
}

Status move_thread_label(db::Db& db, const gmail::GmailApi& api, std::string_view token,
                         const std::string& thread_id, std::int64_t from, std::int64_t to) {
    if (from == to)
        return {};
    BRINDLET_TRY_ASSIGN(auto rows, db::project_labels(db));
    const auto add = label_of(rows, to);
    const auto remove = label_of(rows, from);
    // One empty side is still a move: from a labelled project to none, only the removal is sent.
    if (add.empty() && remove.empty())
        return {};
    BRINDLET_TRY(gmail::modify_thread(api, token, thread_id, add, remove));
    return db::modify_thread_labels(db, thread_id, add, remove);
}

} // namespace brindlet::folders
