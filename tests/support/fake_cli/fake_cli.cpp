// One stand-in for the AI command-line tools and their helpers, linked as `claude`, `codex`,
// `npm` and the terminals into a test's bin folder. It does what the scenario file
// ($FAKE_CLI_SCENARIO) says for its name and records what it was given in $FAKE_CLI_RECORD.
//
// Scenario: {"<name>": step or [step per invocation]}, a step being
//   {"stdout", "stderr", "exit", "sleep_ms", "grandchild": true, "early_exit": true,
//    "stdout_bytes": N (written before stdin is read), "files": {"<path>": "<text>"} (made
//    executable, folders created)}.
// Record, one JSON file per run (<record>/<name>.<n>.json): argv (empty items kept), cwd,
// env (PATH, HOME, CLAUDE_CODE_OAUTH_TOKEN), stdin, sigpipe_ignored, fds, the grandchild's pid,
// and for an argument
// "model_instructions_file=\"…\"" that file's text and mode.
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

std::string env_or(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

Json step_for(const std::string& name, const fs::path& record) {
    std::ifstream in(env_or("FAKE_CLI_SCENARIO"));
    Json all = Json::parse(in, nullptr, false);
    if (!all.is_object() || !all.contains(name))
        return Json::object();
    const Json& entry = all[name];
    if (!entry.is_array())
        return entry;
    std::size_t runs = 0;
    for (const auto& file : fs::directory_iterator(record))
        if (file.path().filename().string().starts_with(name + ".") &&
            file.path().extension() == ".json")
            ++runs;
    return entry.empty() ? Json::object() : entry[std::min(runs, entry.size() - 1)];
}

Json open_fds() {
    Json fds = Json::array();
    for (const auto& entry : fs::directory_iterator("/proc/self/fd"))
        fds.push_back(std::stoi(entry.path().filename().string()));
    return fds;
}

bool sigpipe_ignored() {
    struct sigaction current {};
    sigaction(SIGPIPE, nullptr, &current);
    return current.sa_handler == SIG_IGN;
}

void record_instructions(const std::string& arg, Json& out) {
    const std::string prefix = "model_instructions_file=\"";
    if (!arg.starts_with(prefix) || arg.size() < prefix.size() + 1)
        return;
    std::string path;
    for (std::size_t i = prefix.size(); i + 1 < arg.size(); ++i) {
        if (arg[i] == '\\' && i + 2 < arg.size())
            ++i;
        path += arg[i];
    }
    std::ifstream in(path);
    out["instructions"] = std::string(std::istreambuf_iterator<char>(in), {});
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0)
        out["instructions_mode"] = info.st_mode & 0777;
}

} // namespace

int main(int argc, char** argv) {
    const std::string name = fs::path(argv[0]).filename().string();
    const fs::path record = env_or("FAKE_CLI_RECORD");
    fs::create_directories(record);
    const Json step = step_for(name, record);
    Json out{{"name", name},
             {"argv", Json::array()},
             {"cwd", fs::current_path().string()},
             {"fds", open_fds()},
             {"sigpipe_ignored", sigpipe_ignored()}};
    for (int i = 0; i < argc; ++i) {
        out["argv"].push_back(argv[i]);
        record_instructions(argv[i], out);
    }
    for (const char* key : {"PATH", "HOME", "CLAUDE_CODE_OAUTH_TOKEN"})
        if (std::getenv(key))
            out["env"][key] = env_or(key);
    // Claim the record's number at once, so overlapping runs count each other.
    fs::path file;
    for (std::size_t n = 0;; ++n) {
        file = record / (name + "." + std::to_string(n) + ".json");
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (fd >= 0) {
            ::close(fd);
            break;
        }
    }
    // Replaced whole, so a reader (or a kill) never meets a half-written record.
    const auto save = [&] {
        const fs::path part = fs::path(file.string() + ".part");
        std::ofstream(part) << out.dump();
        fs::rename(part, file);
    };
    save();

    if (step.value("grandchild", false)) {
        const pid_t child = ::fork();
        if (child == 0) {
            ::execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
            _exit(127);
        }
        out["grandchild"] = child;
        save();
    }
    if (step.contains("stdout_bytes"))
        std::cout << std::string(step["stdout_bytes"].get<std::size_t>(), 'x') << std::flush;
    if (step.value("early_exit", false))
        return step.value("exit", 0);
    out["stdin"] = std::string(std::istreambuf_iterator<char>(std::cin), {});
    save();
    if (step.contains("files"))
        for (const auto& [path, text] : step["files"].items()) {
            fs::create_directories(fs::path(path).parent_path());
            std::ofstream(path) << text.get<std::string>();
            ::chmod(path.c_str(), 0755);
        }
    if (step.contains("sleep_ms"))
        std::this_thread::sleep_for(std::chrono::milliseconds(step["sleep_ms"].get<int>()));
    std::cout << step.value("stdout", "");
    std::cerr << step.value("stderr", "");
    return step.value("exit", 0);
}
