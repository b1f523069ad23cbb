/*
 * Serves the attachment commands: reading a mail attachment or local file as Base64, saving,
 * opening, and copying a message's attachments out for a draft. Mail attachments are fetched by
 * message and attachment id through bytes_of, and those to be opened are first written to a folder
 * per message in a scratch directory. A local path from the page has to pass attach_path_guard
 * before it is read or opened, and a save target has to pass save_target before it is written. The
 * handlers at the end only unpack arguments and encode results.
 */
#include "cmd/attachments/attachments.h"

#include "attachment_bytes/attachment_bytes.h"
#include "cmd/attachments/files.h"
#include "cmd/attachments/guard.h"
#include "cmd/dispatch.h"
#include "db/messages.h"
#include "db/picked_files.h"
#include "log/log.h"
#include "platform/services.h"
#include "shell/scratch.h"
#include "state/app_state.h"
#include "util/base64.h"
#include "util/http.h"
#include "util/test_env.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

namespace brindlet::cmd::attachments {
namespace {

namespace fs = std::filesystem;

// 40 MiB, counted on the file itself. Base64 makes four characters of three bytes, so a file at
// the limit reaches the page as 55,924,056 characters.
constexpr std::uintmax_t kPreviewLimit = 41'943'040;

// The token source lives for one fetch only, so a loop over attachments makes a new one each time.
Result<std::string> bytes_of(const accounts::StoreCtx& ctx, const gmail::GmailApi& api,
                             const std::string& message_id, const std::string& attachment_id) {
    ScopeTokens tokens(ctx);
    return attachment_bytes::attachment_bytes(ctx, api, tokens, message_id, attachment_id);
}

Result<fs::path> message_folder(std::string_view scratch, const std::string& message_id) {
    BRINDLET_TRY_ASSIGN(fs::path root, shell::scratch_dir(scratch));
    // The message id comes from the caller, so it goes through the same name function as a file
    // name before it becomes part of a path.
    fs::path folder = root / attachment_file_name(message_id);
    std::error_code ec;
    fs::create_directories(folder, ec);
    // Only the error code tells of failure: create_directories also returns false when the folder
    // is already there, as it is when a second attachment of the message is opened.
    if (ec)
        return fail(ec.message());
    return folder;
}

Status open_path(platform::AppHandle& app, const fs::path& path) {
    if (Status opened = app.opener->open_path(path); !opened)
        return fail(fmt::format("Nepavyko atidaryti: {}", opened.error()));
    return {};
}

Result<fs::path> write_scratch_copy(const accounts::StoreCtx& ctx, const gmail::GmailApi& api,
                                    const std::string& message_id, const std::string& attachment_id,
                                    const std::string& filename) {
    // Fetched before the folder is made, so a failed download leaves no empty folder behind.
    BRINDLET_TRY_ASSIGN(std::string bytes, bytes_of(ctx, api, message_id, attachment_id));
    BRINDLET_TRY_ASSIGN(fs::path folder, message_folder("brindlet-priedai", message_id));
    fs::path file = folder / attachment_file_name(filename);
    BRINDLET_TRY(write_private_file(file, bytes));
    return file;
}

Error save_failure(std::string_view why) {
    return fail(fmt::format("Nepavyko išsaugoti: {}", why));
}

// The save target as the dialog recorded it, refused unless it was recorded and its folder
// lies outside the refused places; an existing target must be a regular file.
Result<fs::path> save_target(state::AppState& state, const std::string& path) {
    const fs::path chosen(path);
    // False for an empty path and for one that ends in a slash, such as "/tmp/".
    if (!chosen.has_filename())
        return save_failure("vieta nepasirinkta išsaugojimo lange");
    std::error_code ec;
    // Resolves links and ".." in the folder, which must exist, while the file itself may not yet.
    // A bare "a.pdf" has an empty parent and is taken from the current directory. If "/a/link"
    // points to "/b", then "/a/link/x.pdf" becomes "/b/x.pdf", and that is the form looked up and
    // checked below.
    fs::path folder =
        fs::canonical(chosen.parent_path().empty() ? fs::path(".") : chosen.parent_path(), ec);
    if (ec)
        return save_failure(ec.message());
    const fs::path target = folder / chosen.filename();
    // Fails closed: with no database, or when the lookup fails, the target counts as not picked.
    const bool picked = state.main_db &&
                        db::is_picked_file(*state.main_db, target.string(), "save").value_or(false);
    if (!picked || refused_place(state, target))
        return save_failure("vieta nepasirinkta išsaugojimo lange");
    // lstat looks at the name itself, so a symbolic link is refused even when it leads to a
    // regular file. When lstat fails, as for a file yet to be created, the target passes.
    struct stat info {};
    if (::lstat(target.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
        return save_failure("tai ne failas");
    return target;
}

gmail::GmailApi api_of(const Call& call) {
    return gmail::GmailApi(test_env::remote_base(gmail::kGmailApiBase), http::shared_client(),
                           call.runtime());
}

} // namespace

// Writes the message's attachments to scratch files and returns their paths in the message's
// order. A message not in the store gives an empty list, while a failed lookup or folder is an
// error. The list can be shorter than the attachments, since inline parts and failed ones are left
// out.
Result<std::vector<std::string>> attachments_to_files(const accounts::StoreCtx& ctx,
                                                      const gmail::GmailApi& api,
                                                      const std::string& message_id) {
    BRINDLET_TRY_ASSIGN(auto message, db::get_message(*accounts::current_db(ctx), message_id));
    std::vector<std::string> paths;
    if (!message)
        return paths;
    BRINDLET_TRY_ASSIGN(fs::path folder, message_folder("brindlet-juodrasciai", message_id));
    for (const records::Attachment& attachment : message->attachments) {
        // A part with a content id is one the HTML body can refer to, such as a picture in the
        // text. An empty id counts as none, so that attachment is kept.
        if (attachment.content_id && !attachment.content_id->empty())
            continue;
        // One attachment that cannot be had never costs the draft the others.
        fs::path file = folder / attachment_file_name(attachment.filename);
        auto bytes = bytes_of(ctx, api, message->id, attachment.attachment_id);
        // Joins both steps into one status, so a failed download and a failed write are logged and
        // skipped in the same way.
        Status written = bytes ? write_private_file(file, *bytes) : Status(bytes.failure());
        if (!written) {
            applog::log_line(
                "ERROR", fmt::format("Priedas {}: {}", file.filename().string(), written.error()));
            continue;
        }
        paths.push_back(file.string());
    }
    return paths;
}

// Reads a local file for preview. The guard's result, not the page's text, is used for both the
// size and the read.
Result<std::string> local_file_data(state::AppState& state, const std::string& path) {
    BRINDLET_TRY_ASSIGN(GuardedPath file, attach_path_guard(state, path));
    auto size = guarded_size(file);
    if (!size)
        return fail(fmt::format("Failas nerastas: {}", size.error()));
    // Checked before reading, so a large file is never loaded just to be refused. Exactly
    // 41,943,040 bytes still passes.
    if (*size > kPreviewLimit)
        return fail("Failas per didelis peržiūrai");
    BRINDLET_TRY_ASSIGN(std::string bytes, read_guarded(file));
    return base64::encode(bytes);
}

// Needs no path guard, because the ids name a part of a message and no local path is taken.
Result<std::string> attachment_data(const accounts::StoreCtx& ctx, const gmail::GmailApi& api,
                                    const std::string& message_id,
                                    const std::string& attachment_id) {
    BRINDLET_TRY_ASSIGN(std::string bytes, bytes_of(ctx, api, message_id, attachment_id));
    return base64::encode(bytes);
}

Status save_attachment(const accounts::StoreCtx& ctx, const gmail::GmailApi& api,
                       const std::string& message_id, const std::string& attachment_id,
                       const std::string& path) {
    // Comes before the fetch, so a refused target costs no download.
    BRINDLET_TRY_ASSIGN(fs::path target, save_target(ctx.state, path));
    BRINDLET_TRY_ASSIGN(std::string bytes, bytes_of(ctx, api, message_id, attachment_id));
    // The mode lets other users read the file, as with an ordinary document; scratch copies are
    // written with the function's default mode.
    if (Status written = write_private_file(target, bytes, 0644); !written)
        return save_failure(written.error());
    return {};
}

Status open_attachment(const accounts::StoreCtx& ctx, const gmail::GmailApi& api,
                       platform::AppHandle& app, const std::string& message_id,
                       const std::string& attachment_id, const std::string& filename) {
    BRINDLET_TRY_ASSIGN(fs::path file,
                        write_scratch_copy(ctx, api, message_id, attachment_id, filename));
    // The copy is left in place, since the program that opens it may read it after this returns.
    return open_path(app, file);
}

// Opens either a local file or a mail attachment. `path` wins when it is given and the ids are
// then ignored; without it both ids are needed. A missing file name falls back to "priedas".
Status quick_look(const accounts::StoreCtx& ctx, const gmail::GmailApi& api,
                  platform::AppHandle& app, const std::optional<std::string>& path,
                  const std::optional<std::string>& message_id,
                  const std::optional<std::string>& attachment_id,
                  const std::optional<std::string>& filename) {
    fs::path file;
    if (path) {
        BRINDLET_TRY_ASSIGN(GuardedPath guarded, attach_path_guard(ctx.state, *path));
        file = guarded.path;
    } else if (!message_id || !attachment_id) {
        return fail("Nenurodytas failas");
    } else {
        BRINDLET_TRY_ASSIGN(file, write_scratch_copy(ctx, api, *message_id, *attachment_id,
                                                     filename.value_or("priedas")));
    }
    std::error_code ec;
    // Covers both branches. With an error code the check answers false for a missing file instead
    // of throwing, and a folder is refused too.
    if (!fs::is_regular_file(file, ec))
        return fail("Failas nerastas");
    return open_path(app, file);
}

Status open_local_file(state::AppState& state, platform::AppHandle& app, const std::string& path) {
    BRINDLET_TRY_ASSIGN(GuardedPath file, attach_path_guard(state, path));
    // Opens the path the guard returned, not the text that came from the page.
    return open_path(app, file.path);
}

// Commands that yield data answer with JSON text, and those that only act answer null through
// null_or. The Gmail client is built for each call that may need it; the two local file commands
// do without.
void register_attachment_commands() {
    using accounts::unscoped;
    register_handler("attachments_to_files", [](const Call& call) -> Result<std::string> {
        BRINDLET_TRY_ASSIGN(auto paths, attachments_to_files(unscoped(call.state()), api_of(call),
                                                             call.str("messageId")));
        return json_text(paths);
    });
    register_handler("local_file_data", [](const Call& call) -> Result<std::string> {
        BRINDLET_TRY_ASSIGN(auto data, local_file_data(call.state(), call.str("path")));
        return json_string(data);
    });
    register_handler("attachment_data", [](const Call& call) -> Result<std::string> {
        BRINDLET_TRY_ASSIGN(auto data,
                            attachment_data(unscoped(call.state()), api_of(call),
                                            call.str("messageId"), call.str("attachmentId")));
        return json_string(data);
    });
    register_handler("save_attachment", [](const Call& call) {
        return null_or(save_attachment(unscoped(call.state()), api_of(call), call.str("messageId"),
                                       call.str("attachmentId"), call.str("path")));
    });
    register_handler("open_attachment", [](const Call& call) {
        return null_or(open_attachment(unscoped(call.state()), api_of(call), call.app(),
                                       call.str("messageId"), call.str("attachmentId"),
                                       call.str("filename")));
    });
    // All four arguments may be absent; quick_look decides which combination is enough.
    register_handler("quick_look", [](const Call& call) {
        return null_or(quick_look(unscoped(call.state()), api_of(call), call.app(),
                                  call.opt_str("path"), call.opt_str("messageId"),
                                  call.opt_str("attachmentId"), call.opt_str("filename")));
    });
    register_handler("open_local_file", [](const Call& call) {
        return null_or(open_local_file(call.state(), call.app(), call.str("path")));
    });
}

} // namespace brindlet::cmd::attachments
