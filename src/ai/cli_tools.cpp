#include "ai/cli_tools.h"

#include "ai/claude_runner.h"
#include "ai/codex_runner.h"
#include "ai/tool_packages.h"
#include "ai/tool_process.h"
#include "secrets/secret_store.h"
#include "state/ai_state.h"
#include "util/json_limits.h"
#include "util/text.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <fmt/format.h>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <system_error>

namespace brindlet::ai {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

constexpr std::string_view kTokenPrefix = "sk-ant-";
constexpr std::string_view kClaudeToken = "claude_oauth_token";
constexpr std::string_view kClaudeTokenAt = "claude_oauth_token_at";

struct ToolFacts {
    std::string_view exe;   // the executable's file name
    std::string_view label; // in the failure texts
    ToolPackage (*package)();
};

ToolFacts facts(CliTool tool) {
    if (tool == CliTool::claude_code)
        return {"claude", "Claude Code", claude_code_package};
    return {"codex", "Codex", codex_package};
}

std::string last_nonblank_line(std::string_view text) {
    while (!text.empty()) {
        const std::size_t cut = text.rfind('\n');
        const std::string_view line = cut == std::string_view::npos ? text : text.substr(cut + 1);
        if (!text::trim(line).empty())
            return std::string(text::trim(line));
        if (cut == std::string_view::npos)
            break;
        text = text.substr(0, cut);
    }
    return {};
}

Status write_file(const fs::path& path, std::string_view content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    out.close();
    if (!out)
        return fail(fmt::format("{}: {}", path.string(), std::strerror(errno)));
    return {};
}

// A new folder only this user can enter, below data_dir/ai-tools.
Result<fs::path> fresh_folder(const fs::path& data_dir, std::string_view name) {
    const fs::path parent = data_dir / "ai-tools";
    std::error_code ec;
    fs::create_directories(parent, ec);
    ::chmod(parent.c_str(), 0700);
    std::string pattern = (parent / (std::string(name) + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data()))
        return fail(std::strerror(errno));
    return fs::path(pattern);
}

// ~/.local/bin/<name> pointing at target; an existing file that is not a link stays.
void link_tool(const fs::path& home, std::string_view name, const fs::path& target) {
    std::error_code ec;
    if (!fs::exists(target, ec))
        return;
    const fs::path folder = home / ".local" / "bin";
    fs::create_directories(folder, ec);
    const fs::path link = folder / name;
    const auto status = fs::symlink_status(link, ec);
    if (fs::exists(status) && !fs::is_symlink(status))
        return;
    const fs::path fresh = folder / (std::string(name) + ".brindlet-new");
    fs::remove(fresh, ec);
    fs::create_symlink(target, fresh, ec);
    if (!ec)
        fs::rename(fresh, link, ec); // replaces the old link in one step
}

bool token_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
}

std::string_view token_run(std::string_view text) {
    std::size_t n = 0;
    while (n < text.size() && token_char(text[n]))
        ++n;
    return text.substr(0, n);
}

// A console line that continues a wrapped token: token characters only, and something no
// ordinary lower-case word has.
bool continues_token(std::string_view piece) {
    if (token_run(piece).size() != piece.size())
        return false;
    for (std::size_t i = 0; i < piece.size(); ++i) {
        const char c = piece[i];
        if ((c >= '0' && c <= '9') || c == '-' || c == '_' || (i > 0 && c >= 'A' && c <= 'Z'))
            return true;
    }
    return false;
}

std::vector<std::string_view> white_space_pieces(std::string_view text) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0, i = 0;
    while (i < text.size()) {
        std::size_t length = 0;
        const char32_t c = text::decode_at(text, i, length);
        if (text::is_white_space(c)) {
            if (i > start)
                pieces.push_back(text.substr(start, i - start));
            start = i + length;
        }
        i += length;
    }
    if (start < text.size())
        pieces.push_back(text.substr(start));
    return pieces;
}

std::int64_t now_ms() {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    return ms < 0 ? 0 : ms;
}

bool digits(std::string_view text, std::size_t at, std::size_t n, int& out) {
    if (at + n > text.size())
        return false;
    auto [end, ec] = std::from_chars(text.data() + at, text.data() + at + n, out);
    return ec == std::errc() && end == text.data() + at + n;
}

} // namespace

bool tool_installed(CliTool tool, std::string_view search_path) {
    return find_tool(search_path, facts(tool).exe).has_value();
}

Status install_tool(const ToolsEnv& env, CliTool tool) {
    const ToolFacts f = facts(tool);
    auto npm = find_tool(env.search_path, "npm");
    if (!npm)
        return fail("Nepavyko paleisti diegimo: nerastas npm – įdiek Node.js ir npm (pvz. „sudo "
                    "apt install npm“)");
    BRINDLET_TRY_ASSIGN(fs::path folder, fresh_folder(env.data_dir, f.exe));
    const ToolPackage package = f.package();
    BRINDLET_TRY(write_file(folder / "package.json", package.manifest));
    BRINDLET_TRY(write_file(folder / "package-lock.json", package.lock_file));
    ToolRun run{*npm, env.search_path, {"ci", "--ignore-scripts", "--no-audit", "--no-fund"},
                "",   folder,          env.limits.install};
    BRINDLET_TRY_ASSIGN(auto output, run_tool(run, "Nepavyko paleisti diegimo: "));
    link_tool(env.home, f.exe, folder / "node_modules" / ".bin" / f.exe);
    if (tool_installed(tool, env.search_path))
        return {};
    const std::string line = last_nonblank_line(decoded(output.err));
    return fail(line.empty() ? fmt::format("{} įdiegti nepavyko", f.label)
                             : fmt::format("{} įdiegti nepavyko: {}", f.label, line));
}

Status open_cli_terminal(std::string_view search_path, const fs::path& exe,
                         const std::vector<std::string>& args, bool close_when_done) {
    struct Terminal {
        std::string_view name;
        std::array<std::string_view, 3> before_command; // "" items are skipped
    };
    static constexpr std::array<Terminal, 5> kTerminals{{
        {"x-terminal-emulator", {"-T", "Claude", "-e"}},
        {"gnome-terminal", {"--title=Claude", "--", ""}},
        {"konsole", {"-p", "tabtitle=Claude", "-e"}},
        {"xfce4-terminal", {"--title=Claude", "-x", ""}},
        {"xterm", {"-T", "Claude", "-e"}},
    }};
    for (const auto& terminal : kTerminals) {
        auto found = find_tool(search_path, terminal.name);
        if (!found)
            continue;
        std::vector<std::string> argv{found->string()};
        for (std::string_view item : terminal.before_command)
            if (!item.empty())
                argv.emplace_back(item);
        // Constant script; the tool and its arguments arrive as "$@".
        argv.insert(argv.end(), {"/bin/sh", "-c",
                                 close_when_done ? R"("$@" || read -r _)" : R"("$@"; read -r _)",
                                 "brindlet", exe.string()});
        argv.insert(argv.end(), args.begin(), args.end());
        auto started = platform::spawn_detached(argv);
        if (!started) {
            const long code = started.failure().status;
            return fail(
                "Nepavyko atidaryti terminalo: " +
                (code ? std::string(std::strerror(static_cast<int>(code))) : started.error()));
        }
        return {};
    }
    return fail("Nepavyko atidaryti terminalo: nerasta terminalo programa");
}

Status tool_login(const ToolsEnv& env, CliTool tool, bool setup_token) {
    auto exe = find_tool(env.search_path, facts(tool).exe);
    if (!exe)
        return fail(tool == CliTool::codex ? "Pirmiausia įdiek Codex"
                                           : "Pirmiausia įdiek Claude Code");
    if (tool == CliTool::codex)
        return open_cli_terminal(env.search_path, *exe, {"login"}, true);
    if (setup_token)
        return open_cli_terminal(env.search_path, *exe, {"setup-token"}, false);
    return open_cli_terminal(env.search_path, *exe, {"auth", "login"}, true);
}

records::CodexAuthStatus read_codex_auth(const platform::ProcessResult& output) {
    const std::string said = text::to_lower(decoded(output.out) + "\n" + decoded(output.err));
    records::CodexAuthStatus status;
    status.logged_in = output.exit_code == 0 && said.find("not logged in") == std::string::npos;
    if (status.logged_in)
        status.method = said.find("chatgpt") != std::string::npos   ? "chatgpt"
                        : said.find("api key") != std::string::npos ? "api_key"
                                                                    : "";
    return status;
}

records::CliAuthStatus read_claude_auth(const platform::ProcessResult& output) {
    records::CliAuthStatus status;
    status.logged_in = output.exit_code == 0;
    auto parsed = json::parse_bounded(text::trim(decoded(output.out)));
    const Json& reply = parsed.value;
    if (!parsed.too_deep.empty() || !reply.is_object())
        return status;
    if (const Json* expires = json_member(reply, "loginExpiresAt")) {
        if (expires->is_string())
            status.expires_at = rfc3339_ms(expires->get_ref<const std::string&>());
        else if (expires->is_number_integer() &&
                 (!expires->is_number_unsigned() ||
                  expires->get<std::uint64_t>() <= std::uint64_t(INT64_MAX)))
            status.expires_at = expires->get<std::int64_t>();
    }
    for (std::string_view key : {"email", "emailAddress", "accountEmail"})
        if (const Json* email = json_member(reply, key); email && email->is_string()) {
            status.email = email->get<std::string>();
            break;
        }
    if (!status.email)
        if (const Json* account = json_member(reply, "account"))
            if (const Json* email = json_member(*account, "email"); email && email->is_string())
                status.email = email->get<std::string>();
    if (const Json* logged = json_member(reply, "loggedIn"); logged && logged->is_boolean())
        status.logged_in = logged->get<bool>();
    if (const Json* method = json_member(reply, "authMethod"); method && method->is_string())
        status.method = method->get<std::string>();
    return status;
}

Result<records::CodexAuthStatus> codex_auth_state(const ToolsEnv& env) {
    auto exe = find_tool(env.search_path, "codex");
    if (!exe)
        return fail("Nerastas Codex", ErrorKind::not_found);
    BRINDLET_TRY_ASSIGN(auto output,
                        run_codex_process(*exe, {env.search_path, env.limits.codex, env.state},
                                          {"login", "status"}, ""));
    return read_codex_auth(output);
}

Result<records::CliAuthStatus> claude_auth_state(const ToolsEnv& env) {
    auto exe = find_tool(env.search_path, "claude");
    if (!exe)
        return fail("Nerastas Claude Code", ErrorKind::not_found);
    const ClaudeRun run{env.search_path, env.limits.claude_code,
                        env.secrets.get_secret(kClaudeToken).value_or("")};
    BRINDLET_TRY_ASSIGN(auto output, spawn_claude_process(*exe, run, {"auth", "status"}, ""));
    return read_claude_auth(output);
}

std::optional<std::int64_t> rfc3339_ms(std::string_view t) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    if (t.size() < 20 || !digits(t, 0, 4, y) || t[4] != '-' || !digits(t, 5, 2, mo) ||
        t[7] != '-' || !digits(t, 8, 2, d) || (t[10] != 'T' && t[10] != 't' && t[10] != ' ') ||
        !digits(t, 11, 2, h) || t[13] != ':' || !digits(t, 14, 2, mi) || t[16] != ':' ||
        !digits(t, 17, 2, s))
        return std::nullopt;
    std::size_t at = 19;
    std::int64_t fraction_ms = 0;
    if (at < t.size() && t[at] == '.') {
        std::size_t n = 0;
        for (++at; at < t.size() && t[at] >= '0' && t[at] <= '9'; ++at, ++n)
            if (n < 3)
                fraction_ms = fraction_ms * 10 + (t[at] - '0');
        if (n == 0)
            return std::nullopt;
        for (; n < 3; ++n)
            fraction_ms *= 10;
    }
    int offset_min = 0;
    if (at < t.size() && (t[at] == 'Z' || t[at] == 'z')) {
        ++at;
    } else if (at + 6 == t.size() && (t[at] == '+' || t[at] == '-') && t[at + 3] == ':') {
        int oh = 0, om = 0;
        if (!digits(t, at + 1, 2, oh) || !digits(t, at + 4, 2, om) || oh > 23 || om > 59)
            return std::nullopt;
        offset_min = (t[at] == '-' ? -1 : 1) * (oh * 60 + om);
        at += 6;
    }
    using namespace std::chrono;
    const year_month_day date{year(y), month(static_cast<unsigned>(mo)),
                              day(static_cast<unsigned>(d))};
    if (at != t.size() || !date.ok() || h > 23 || mi > 59 || s > 60)
        return std::nullopt;
    const auto days = sys_days(date).time_since_epoch().count();
    return ((days * 86400LL + h * 3600LL + mi * 60LL + s) - offset_min * 60LL) * 1000LL +
           fraction_ms;
}

std::string clean_claude_token(std::string_view pasted) {
    const std::size_t prefix = pasted.find(kTokenPrefix);
    if (prefix == std::string_view::npos) {
        std::string compact;
        for (const auto piece : white_space_pieces(pasted))
            compact += piece;
        return std::string(token_run(compact));
    }
    const auto pieces = white_space_pieces(pasted.substr(prefix));
    std::string token(token_run(pieces.front()));
    if (token.size() != pieces.front().size())
        return token;
    for (std::size_t i = 1; i < pieces.size() && continues_token(pieces[i]); ++i)
        token += pieces[i];
    return token;
}

Status save_claude_token(const ToolsEnv& env, std::string_view pasted) {
    const std::string token = clean_claude_token(pasted);
    if (token.size() < 20)
        return fail("Tai nepanašu į žetoną. Nukopijuok visą eilutę, prasidedančią „sk-ant-“.");
    std::lock_guard lock(env.state.claude_token_lock);
    std::optional<std::string> earlier = env.secrets.get_secret(kClaudeToken);
    if (earlier && text::trim(*earlier).empty())
        earlier.reset();
    BRINDLET_TRY(env.secrets.set_secret(kClaudeToken, token));
    auto tested = run_claude_code({env.search_path, env.limits.claude_code, token}, "haiku",
                                  "Atsakyk vienu žodžiu.", "Parašyk: ok");
    if (!tested) {
        if (earlier)
            BRINDLET_TRY(env.secrets.set_secret(kClaudeToken, *earlier));
        else
            env.secrets.delete_secret(kClaudeToken);
        return fail("Žetonas netinka: " + tested.error());
    }
    return env.secrets.set_secret(kClaudeTokenAt, std::to_string(now_ms()));
}

std::optional<std::int64_t> claude_token_age(secrets::SecretStore& secrets) {
    const auto token = secrets.get_secret(kClaudeToken);
    if (!token || text::trim(*token).empty())
        return std::nullopt;
    const std::string at = secrets.get_secret(kClaudeTokenAt).value_or("");
    std::string_view digits_part = at;
    if (digits_part.starts_with('+'))
        digits_part.remove_prefix(1);
    std::int64_t value = 0;
    auto [end, ec] =
        std::from_chars(digits_part.data(), digits_part.data() + digits_part.size(), value);
    if (ec != std::errc() || end != digits_part.data() + digits_part.size() || digits_part.empty())
        return 0;
    return value;
}

void clear_claude_token(secrets::SecretStore& secrets) {
    secrets.delete_secret(kClaudeToken);
    secrets.delete_secret(kClaudeTokenAt);
}

} // namespace brindlet::ai
