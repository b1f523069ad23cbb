/*
 * Runs the Python SMTP sink as a child process and talks to it through files in one private
 * folder. launch() writes config.json, starts the script and waits for ports.json, which tells the
 * ports the listeners got. What the sink received is read from records.jsonl afresh on each call,
 * so a later call can return more.
 */
#include "mail/smtp_server.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

namespace brindlet::test_mail {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Debian's interpreter: a pyenv python3 earlier on PATH lacks the aiosmtpd package.
constexpr const char* kPython = "/usr/bin/python3";

// The folder named here must be the one launch() and records() read from.
json config_json(const fs::path& dir, const SmtpOptions& options) {
    const TestCerts& certs = test_certs();
    json users = json::array();
    for (const MailUser& user : options.users)
        users.push_back({{"name", user.name}, {"password", user.password}});
    json tokens = json::array();
    for (const OauthToken& token : options.tokens)
        tokens.push_back({{"token", token.token}, {"user", token.user}});
    return {{"folder", dir.string()},
            {"users", users},
            {"tokens", tokens},
            {"refused_token", kSmtpAuthDisabledToken},
            {"certs",
             {{"server_cert", certs.server_cert},
              {"server_key", certs.server_key},
              {"wrong_cert", certs.wrong_cert},
              {"wrong_key", certs.wrong_key},
              {"wrong_host", kWrongNameHost}}}};
}

std::vector<json> records(const fs::path& dir, const std::string& event) {
    std::vector<json> out;
    std::istringstream lines(read_file(dir / "records.jsonl"));
    for (std::string line; std::getline(lines, line);) {
        // Parsing without exceptions turns a broken line, such as one still being written, into a
        // value that is no object, and the test below skips it.
        json record = json::parse(line, nullptr, false);
        if (record.is_object() && record.value("event", "") == event)
            out.push_back(std::move(record));
    }
    return out;
}

} // namespace

Result<std::unique_ptr<SmtpServer>> SmtpServer::start(SmtpOptions options) {
    BRINDLET_TRY_ASSIGN(auto dir, private_folder());
    std::unique_ptr<SmtpServer> server(new SmtpServer(std::move(dir)));
    // The server object already owns the folder, so a failed launch destroys it, and with it the
    // process and the files.
    BRINDLET_TRY(server->launch(options));
    return server;
}

SmtpServer::~SmtpServer() {
    // The process must end before dir_ removes the folder it writes to.
    stop();
}

Status SmtpServer::launch(const SmtpOptions& options) {
    const fs::path& dir = dir_->path();
    fs::path config = dir / "config.json";
    // The configuration holds the passwords: private to this user.
    write_file(config, config_json(dir, options).dump());
    fs::path log = dir / "smtp.log";
    BRINDLET_TRY_ASSIGN(
        process_, ChildProcess::spawn({kPython, BRINDLET_SMTP_SERVER_PY, config.string()}, log));
    fs::path ports = dir / "ports.json";
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    // Ends at the first of three events: the ports file exists, the process has died, or 15
    // seconds are over. An early crash is therefore reported without the full wait.
    while (!fs::exists(ports) && process_.running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    json chosen = json::parse(read_file(ports), nullptr, false);
    if (!chosen.is_object() || !process_.running()) {
        // Stopped before the log is read, so the tail in the error holds the last words of the
        // process.
        process_.stop();
        return fail(fmt::format("the SMTP server did not start: {}", log_tail(log)));
    }
    implicit_tls_port_ = chosen.value("implicit_tls", 0);
    starttls_port_ = chosen.value("starttls", 0);
    plain_port_ = chosen.value("plain", 0);
    return {};
}

std::vector<SmtpMessage> SmtpServer::messages() const {
    std::vector<SmtpMessage> out;
    for (const json& record : records(dir_->path(), "message")) {
        // The values follow the field order of SmtpMessage, so a new field there needs its place
        // here. The record names a file for the message bytes, which is read now.
        out.push_back({record.value("listener", ""), record.value("mechanism", ""),
                       record.value("login", ""), record.value("mail_from", ""),
                       record.value("rcpt_tos", std::vector<std::string>{}),
                       read_file(record.value("data_file", "")), record.value("reply", 0)});
    }
    return out;
}

std::vector<SmtpLogin> SmtpServer::logins() const {
    std::vector<SmtpLogin> out;
    for (const json& record : records(dir_->path(), "auth")) {
        // Positional too: the order must match SmtpLogin. A record without "ok" counts as a
        // refused login.
        out.push_back({record.value("listener", ""), record.value("mechanism", ""),
                       record.value("login", ""), record.value("ok", false)});
    }
    return out;
}

void SmtpServer::stop() {
    // The folder stays until the object goes, so messages() and logins() still work after a stop.
    process_.stop();
}

bool SmtpServer::running() {
    return process_.running();
}

} // namespace brindlet::test_mail
