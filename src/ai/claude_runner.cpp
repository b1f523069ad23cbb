#include "ai/claude_runner.h"

#include "ai/tool_process.h"
#include "shell/scratch.h"
#include "util/json_limits.h"
#include "util/text.h"

#include <array>
#include <nlohmann/json.hpp>

namespace brindlet::ai {
namespace {

using Json = nlohmann::json;

constexpr std::string_view kNotFound = "Nerastas Claude Code. Nustatymai → AI → spausk „Įdiegti "
                                       "Claude Code“ ir prisijunk su savo Claude paskyra.";
constexpr std::string_view kStartFailed = "Nepavyko paleisti Claude Code: ";
constexpr std::string_view kTimedOut = "Claude Code neatsakė per 3 min. – patikrink interneto ryšį";

std::vector<std::string> common_args(std::string_view model, std::string_view system) {
    std::string chosen(text::trim(model));
    if (chosen.empty())
        chosen = "haiku";
    return {"-p",
            "--output-format",
            "json",
            "--model",
            chosen,
            "--system-prompt",
            std::string(system),
            "--max-turns",
            "1"};
}

// The JSON value of the whole trimmed output, or discarded.
Json output_json(std::string_view out) {
    auto parsed = json::parse_bounded(text::trim(out));
    return parsed.too_deep.empty() ? std::move(parsed.value) : Json(Json::value_t::discarded);
}

std::string failure_text(std::string_view detail, bool token_stored) {
    const std::string lower = text::to_lower(detail);
    static constexpr std::array<std::string_view, 6> kSignIn{"authenticat", "login", "logged in",
                                                             "oauth",       "token", "auth"};
    for (std::string_view word : kSignIn)
        if (lower.find(word) != std::string::npos)
            return token_stored
                       ? "Ilgalaikis Claude žetonas nebegalioja. Nustatymai → AI → „Sukurti "
                         "žetoną“ ir įklijuok naują."
                       : "Claude Code prisijungimas pasibaigė. Nustatymai → AI → „Prisijungti "
                         "prie Claude“ ir prisijunk su savo Claude paskyra iš naujo.";
    if (lower.find("limit") != std::string::npos)
        return "Pasiektas Claude plano naudojimo limitas – AI vėl veiks po kurio laiko (" +
               std::string(detail) + ")";
    return "Claude Code klaida: " + std::string(detail);
}

} // namespace

std::vector<std::string> claude_args(std::string_view model, std::string_view system) {
    auto args = common_args(model, system);
    args.insert(args.end(),
                {"--strict-mcp-config", "--setting-sources", "", "--no-session-persistence",
                 "--disable-slash-commands", "--tools", ""});
    return args;
}

std::vector<std::string> claude_retry_args(std::string_view model, std::string_view system) {
    auto args = common_args(model, system);
    args.insert(args.end(),
                {"--disallowedTools", "Bash Read Write Edit MultiEdit Glob Grep LS "
                                      "WebFetch WebSearch NotebookEdit Task TodoWrite"});
    return args;
}

Result<platform::ProcessResult> spawn_claude_process(const std::filesystem::path& exe,
                                                     const ClaudeRun& run,
                                                     std::vector<std::string> args,
                                                     std::string input) {
    ToolRun tool{exe, run.search_path, std::move(args), std::move(input), std::nullopt, run.limit};
    if (auto folder = shell::scratch_dir("brindlet-cli"))
        tool.cwd = *folder;
    if (!text::trim(run.token).empty())
        tool.env.emplace_back("CLAUDE_CODE_OAUTH_TOKEN", run.token);
    BRINDLET_TRY_ASSIGN(auto output, run_tool(tool, kStartFailed));
    if (output.timed_out)
        return fail(std::string(kTimedOut), ErrorKind::timeout);
    return output;
}

Result<AiCompletion> read_claude_output(const platform::ProcessResult& output, bool token_stored) {
    const std::string out = decoded(output.out);
    const std::string_view trimmed = text::trim(out);
    const Json reply = output_json(out);
    const Json* result = json_member(reply, "result");
    if (output.exit_code == 0) {
        const Json* is_error = json_member(reply, "is_error");
        if (result && result->is_string() && !(is_error && is_error->is_boolean() && *is_error)) {
            AiCompletion done{std::string(text::trim(result->get_ref<const std::string&>())), 0, 0,
                              std::nullopt};
            if (const Json* usage = json_member(reply, "usage")) {
                done.input_tokens = token_count(*usage, "input_tokens") +
                                    token_count(*usage, "cache_read_input_tokens") +
                                    token_count(*usage, "cache_creation_input_tokens");
                done.output_tokens = token_count(*usage, "output_tokens");
            }
            if (const Json* cost = json_member(reply, "total_cost_usd"); cost && cost->is_number())
                done.cost_usd = cost->get<double>();
            return done;
        }
        if (!trimmed.empty() && !trimmed.starts_with('{'))
            return AiCompletion{std::string(trimmed), 0, 0, std::nullopt};
    }
    const std::string candidate =
        result && result->is_string() ? result->get<std::string>() : std::string(trimmed);
    const std::string err = decoded(output.err);
    const std::string_view detail =
        text::trim(err).empty() ? std::string_view(candidate) : text::trim(err);
    return fail(failure_text(detail, token_stored), ErrorKind::other);
}

Result<AiCompletion> run_claude_code(const ClaudeRun& run, std::string_view model,
                                     std::string_view system, std::string_view user) {
    auto exe = find_tool(run.search_path, "claude");
    if (!exe)
        return fail(std::string(kNotFound), ErrorKind::not_found);
    BRINDLET_TRY_ASSIGN(auto output, spawn_claude_process(*exe, run, claude_args(model, system),
                                                          std::string(user)));
    if (output.exit_code != 0 && decoded(output.err).find("unknown option") != std::string::npos) {
        BRINDLET_TRY_ASSIGN(
            output,
            spawn_claude_process(*exe, run, claude_retry_args(model, system), std::string(user)));
    }
    return read_claude_output(output, !text::trim(run.token).empty());
}

} // namespace brindlet::ai
