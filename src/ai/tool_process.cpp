/*
 * Finds an AI command-line tool on a given search path and runs it as a child process with input,
 * folder and time limit taken from the ToolRun. The search path serves twice: find_tool looks the
 * program up in it, and run_tool hands it to the child as PATH.
 */
#include "ai/tool_process.h"

#include "util/utf8.h"

#include <cstring>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brindlet::ai {

std::optional<std::filesystem::path> find_tool(std::string_view search_path,
                                               std::string_view name) {
    while (!search_path.empty()) {
        const std::size_t colon = search_path.find(':');
        const std::string_view folder = search_path.substr(0, colon);
        search_path = colon == std::string_view::npos ? "" : search_path.substr(colon + 1);
        // Empty and relative entries would depend on the current folder, so only absolute ones are
        // searched.
        if (folder.empty() || folder.front() != '/')
            continue;
        std::filesystem::path candidate = std::filesystem::path(folder) / name;
        struct stat info {};
        // stat follows symbolic links, so a link to an executable regular file is accepted; a
        // folder is not, even with its execute bit set.
        if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::nullopt;
}

Result<platform::ProcessResult> run_tool(const ToolRun& run, std::string_view start_text) {
    platform::ProcessSpec spec;
    spec.argv.push_back(run.exe.string());
    spec.argv.insert(spec.argv.end(), run.args.begin(), run.args.end());
    spec.env = run.env;
    spec.env.emplace_back("PATH", run.search_path);
    spec.cwd = run.cwd;
    spec.stdin_text = run.input;
    spec.limit = run.limit;
    auto ran = platform::run_process(spec);
    if (!ran) {
        // A nonzero status is read as an errno value and put into words; with 0 the failure's own
        // message is used.
        const long code = ran.failure().status;
        return fail(fmt::format("{}{}", start_text,
                                code ? std::strerror(static_cast<int>(code)) : ran.error()));
    }
    return ran;
}

std::string decoded(std::string_view bytes) {
    return utf8::replace_invalid(bytes);
}

} // namespace brindlet::ai
