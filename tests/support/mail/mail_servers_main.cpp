// Serves Dovecot and the SMTP sink for tests outside a C++ test binary (browser tests,
// scripts). Prints one JSON line {"ready":true,…} with the ports, the certificate files, the
// doveadm configuration and the accounts file (passwords and tokens stay in that file, off
// the terminal and the test logs). SIGTERM or SIGINT stops both servers and removes every
// folder it made.
//
// mail_servers_main [--introspection-url http://127.0.0.1:P/introspect]
#include "mail/mail_servers.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <unistd.h>

namespace {

using brindlet::test_mail::MailServers;
using json = nlohmann::ordered_json;

json ready_json(const MailServers& servers, const std::string& accounts_file) {
    const auto& certs = brindlet::test_mail::test_certs();
    const auto& dovecot = *servers.dovecot;
    const auto& smtp = *servers.smtp;
    return {{"ready", true},
            {"imaps_port", dovecot.imaps_port()},
            {"imap_port", dovecot.imap_port()},
            {"smtps_port", smtp.implicit_tls_port()},
            {"submission_port", smtp.starttls_port()},
            {"smtp_plain_port", smtp.plain_port()},
            {"connect_to", servers.connect_to()},
            {"ca_file", certs.ca},
            {"server_cert", certs.server_cert},
            {"server_key", certs.server_key},
            {"wrong_name_host", brindlet::test_mail::kWrongNameHost},
            {"doveadm", {"/usr/bin/doveadm", "-c", dovecot.config_file()}},
            {"smtp_records", (smtp.folder() / "records.jsonl").string()},
            {"accounts_file", accounts_file},
            {"folders", {dovecot.folder().string(), smtp.folder().string()}},
            {"pids", {dovecot.pid(), smtp.pid()}}};
}

} // namespace

int main(int argc, char** argv) {
    // Blocked before any thread starts, so sigwait below receives them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    brindlet::test_mail::DovecotOptions dovecot_options;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--introspection-url") == 0 && i + 1 < argc) {
            dovecot_options.introspection_url = argv[++i];
        } else {
            std::fprintf(stderr, "usage: %s [--introspection-url URL]\n", argv[0]);
            return 2;
        }
    }
    auto servers = MailServers::start(dovecot_options);
    if (!servers) {
        std::fprintf(stderr, "mail_servers_main: %s\n", servers.error().c_str());
        return 1;
    }
    // The sink's configuration: "users" [{name, password}], "tokens" [{token, user}] and
    // "refused_token", in a folder only this user can open.
    std::string accounts_file = (servers->smtp->folder() / "config.json").string();
    std::printf("%s\n", ready_json(*servers, accounts_file).dump().c_str());
    std::fflush(stdout);
    int received = 0;
    sigwait(&signals, &received);
    return 0;
}
