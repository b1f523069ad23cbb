/*
 * Asks the codex command-line tool for one completion and turns its output into an answer with
 * token counts, or into a Lithuanian message the user can act on. run_codex finds the tool, writes
 * the system text to a temporary file, builds the arguments around its path and sends the user
 * text on standard input. run_codex_process handles the working folder and the timeout;
 * read_codex_output then goes through the event lines and leaves failure wording to failure_text.
 * The instruction file must exist until the child has finished, so run_codex owns it around both
 * steps.
 */
#include "ai/codex_runner.h"

#include "ai/tool_process.h"
#include "shell/scratch.h"
#include "state/ai_state.h"
#include "util/json_limits.h"
#include "util/text.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <system_error>
#include <unistd.h>

namespace brindlet::ai {
namespace {

using Json = nlohmann::json;

constexpr std::string_view kNotFound = "Nerastas Codex. Nustatymai → AI → spausk „Įdiegti "
                                       "Codex“ ir prisijunk su ChatGPT paskyra.";
constexpr std::string_view kTimedOut = "Codex neatsakė per 2 min. – patikrink interneto ryšį";

std::optional<std::string> string_at(const Json& value, std::string_view a,
                                     std::string_view b = {}) {
    const Json* found = json_member(value, a);
    if (found && !b.empty())
        found = json_member(*found, b);
    if (found && found->is_string())
        return found->get<std::string>();
    return std::nullopt;
}

// The path as a JSON string: backslash and quote escaped, control characters as \u00XX.
std::string toml_string(const std::string& path) {
    std::string out = "\"";
    // The control test goes through unsigned char because UTF-8 bytes from 0x80 up are negative
    // where char is signed and would pass for control characters.
    for (char c : path) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            out += fmt::format("\\u{:04x}", static_cast<unsigned>(c));
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// A file only this run uses, created fresh (never through a link an earlier one left).
class InstructionFile {
public:
    InstructionFile() = default;
    // Not copyable: the destructor deletes the file, so a copy going away would remove it under
    // the other owner.
    InstructionFile(const InstructionFile&) = delete;
    InstructionFile& operator=(const InstructionFile&) = delete;
    ~InstructionFile() {
        if (!path_.empty())
            ::unlink(path_.c_str());
    }

    // Call it once per object, since path_ holds one file and a second call would leave the first
    // undeleted.
    Status write(state::AiState& state, std::string_view content) {
        BRINDLET_TRY_ASSIGN(auto root, shell::scratch_root());
        // The process id keeps running programs apart and the counter keeps runs within one
        // program apart, so parallel completions get different names.
        const auto name = fmt::format("brindlet-codex-{}-{}.md", ::getpid(),
                                      state.codex_file_counter.fetch_add(1));
        const std::filesystem::path path = root / name;
        // O_EXCL makes an existing name an error instead of reusing it, mode 0600 limits the file
        // to its owner, and O_CLOEXEC keeps the descriptor out of the child.
        const int fd =
            ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
            return fail(std::strerror(errno));
        // Set only after open succeeded: a failed open must not make the destructor delete a file
        // someone else created, while a half-written one is still removed.
        path_ = path;
        while (!content.empty()) {
            const ssize_t wrote = ::write(fd, content.data(), content.size());
            if (wrote < 0 && errno == EINTR)
                continue;
            if (wrote <= 0) {
                // close may overwrite errno, so the cause of the failed write is kept first.
                const int saved = errno;
                ::close(fd);
                return fail(std::strerror(saved));
            }
            content.remove_prefix(static_cast<std::size_t>(wrote));
        }
        if (::close(fd) != 0)
            return fail(std::strerror(errno));
        return {};
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Walks back from the end to the last line that is not blank, so "a\nb\n\n" gives "b".
std::string last_line(std::string_view text) {
    std::string_view rest = text;
    while (!rest.empty()) {
        const std::size_t cut = rest.rfind('\n');
        std::string_view line = cut == std::string_view::npos ? rest : rest.substr(cut + 1);
        if (!text::trim(line).empty())
            return std::string(text::trim(line));
        if (cut == std::string_view::npos)
            break;
        rest = rest.substr(0, cut);
    }
    return {};
}

// The first matching group wins: a text with both "connection failed" and "login" is reported as a
// network problem. The words are compared with the lower-cased detail, so they must be lower case
// themselves.
std::string failure_text(const std::string& detail) {
    const std::string lower = text::to_lower(detail);
    const auto any = [&](std::initializer_list<std::string_view> words) {
        for (auto word : words)
            if (lower.find(word) != std::string::npos)
                return true;
        return false;
    };
    if (any({"reconnecting", "waiting for network", "connection failed"}))
        return "Codex negali prisijungti prie OpenAI – patikrink interneto ryšį";
    if (any({"not logged in", "login", "unauthorized", "401", "authenticat", "token"}))
        return "Codex neprisijungęs prie ChatGPT. Nustatymai → AI → „Prisijungti prie ChatGPT“.";
    if (any({"usage limit", "rate limit", "429", "limit reached"}))
        return "Pasiektas ChatGPT plano naudojimo limitas – AI vėl veiks po kurio laiko (" +
               detail + ")";
    if (any({"model"}) && any({"not found", "not supported", "does not exist"}))
        return "Šis modelis tavo ChatGPT planui nepasiekiamas – Nustatymai → AI modelis (" +
               detail + ")";
    return "Codex klaida: " + detail;
}

} // namespace

std::vector<std::string> codex_args(std::string_view model,
                                    const std::filesystem::path& instructions) {
    std::string chosen(text::trim(model));
    if (chosen.empty())
        chosen = "gpt-6-luna";
    std::vector<std::string> args{"exec",
                                  "--json",
                                  "--ephemeral",
                                  "--skip-git-repo-check",
                                  "--ignore-user-config",
                                  "--sandbox",
                                  "read-only",
                                  "-m",
                                  chosen};
    // Each value is written as TOML, so strings carry their own quotes and booleans stand bare.
    // The array size must follow the number of entries: a spare slot would send -c with an empty
    // setting.
    const std::array<std::string, 9> overrides{"model_instructions_file=" +
                                                   toml_string(instructions.string()),
                                               "features.shell_tool=false",
                                               "features.view_image=false",
                                               "features.apps=false",
                                               "web_search=\"disabled\"",
                                               "history.persistence=\"none\"",
                                               "memories.generate_memories=false",
                                               "memories.use_memories=false",
                                               "model_reasoning_effort=\"low\""};
    for (const auto& item : overrides) {
        args.emplace_back("-c");
        args.push_back(item);
    }
    // A prompt of - makes codex exec read it from standard input, where run_codex sends the user
    // text.
    args.emplace_back("-");
    return args;
}

Result<platform::ProcessResult> run_codex_process(const std::filesystem::path& exe,
                                                  const CodexRun& run,
                                                  std::vector<std::string> args,
                                                  std::string input) {
    ToolRun tool{exe, run.search_path, std::move(args), std::move(input), std::nullopt, run.limit};
    if (auto folder = shell::scratch_dir("brindlet-codex"))
        tool.cwd = *folder;
    BRINDLET_TRY_ASSIGN(auto output, run_tool(tool, "Nepavyko paleisti Codex: "));
    // A timeout ends here, so read_codex_output is not given a run that was cut off; a non-zero
    // exit code does pass through to it.
    if (output.timed_out)
        return fail(std::string(kTimedOut), ErrorKind::timeout);
    return output;
}

Result<AiCompletion> read_codex_output(const platform::ProcessResult& output) {
    const std::string out = decoded(output.out);
    std::optional<std::string> last_error;
    std::string answer;
    AiCompletion done{{}, 0, 0, 0.0};
    std::string_view rest = out;
    while (!rest.empty()) {
        const std::size_t cut = rest.find('\n');
        const std::string_view line = text::trim(rest.substr(0, cut));
        rest = cut == std::string_view::npos ? "" : rest.substr(cut + 1);
        auto parsed = json::parse_bounded(line);
        const Json& event = parsed.value;
        const Json* type = json_member(event, "type");
        // Lines without a string type, such as plain log text, are passed over and do not fail the
        // run.
        if (!parsed.too_deep.empty() || !type || !type->is_string())
            continue;
        const auto& kind = type->get_ref<const std::string&>();
        if (kind == "error") {
            auto found = string_at(event, "message");
            last_error = found ? found : string_at(event, "error", "message");
        } else if (kind == "turn.failed") {
            auto found = string_at(event, "error", "message");
            last_error = found ? found : string_at(event, "message");
        } else if (kind == "item.completed" && string_at(event, "item", "type") ==
                                                   std::optional<std::string>("agent_message")) {
            // Replaces the earlier text: of several agent messages the last is the answer.
            answer = string_at(event, "item", "text").value_or("");
        } else if (kind == "turn.completed") {
            if (const Json* usage = json_member(event, "usage")) {
                done.input_tokens += token_count(*usage, "input_tokens");
                done.output_tokens += token_count(*usage, "output_tokens") +
                                      token_count(*usage, "reasoning_output_tokens");
            }
        }
    }
    // Both are needed: an answer with a non-zero exit code is dropped, yet an error event does not
    // spoil a run that ended with 0 and an answer.
    if (output.exit_code == 0 && !text::trim(answer).empty()) {
        done.text = std::string(text::trim(answer));
        return done;
    }
    // Sources in order of preference: the last error event, the last line of standard error, then
    // all of standard output.
    std::string detail;
    if (last_error && !last_error->empty())
        detail = *last_error;
    else if (std::string err = last_line(decoded(output.err)); !err.empty())
        detail = err;
    else
        detail = std::string(text::trim(out));
    return fail(failure_text(detail));
}

Result<AiCompletion> run_codex(const CodexRun& run, std::string_view model, std::string_view system,
                               std::string_view user) {
    // Looked up first, so a missing tool fails before a file is written.
    auto exe = find_tool(run.search_path, "codex");
    if (!exe)
        return fail(std::string(kNotFound), ErrorKind::not_found);
    // Declared outside the call below so that the file outlives the child; it is deleted on
    // return, with or without an answer.
    InstructionFile file;
    BRINDLET_TRY(file.write(run.state, system));
    return [&]() -> Result<AiCompletion> {
        BRINDLET_TRY_ASSIGN(
            auto output,
            run_codex_process(*exe, run, codex_args(model, file.path()), std::string(user)));
        return read_codex_output(output);
    }();
}

} // namespace brindlet::ai
