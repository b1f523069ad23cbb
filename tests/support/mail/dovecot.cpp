/*
 * Runs a private Dovecot on loopback ports, with its configuration, users, logs and mail in one
 * test folder. start makes the folder and calls launch, which writes the files, picks two ports
 * and waits until both accept connections. The other methods change mailboxes behind the client's
 * back, either with doveadm against the same configuration or by placing files in the Maildir. In
 * a root run, files made here must be handed to the unprivileged mail owner before Dovecot can
 * work with them, which chown_tree does.
 */
#include "mail/dovecot.h"

#include <algorithm>
#include <fmt/format.h>
#include <grp.h>
#include <pwd.h>
#include <sstream>
#include <unistd.h>

namespace brindlet::test_mail {
namespace {

namespace fs = std::filesystem;

constexpr const char* kDovecot = "/usr/sbin/dovecot";
constexpr const char* kDoveadm = "/usr/bin/doveadm";

struct MailOwner {
    uid_t uid;
    gid_t gid;
    std::string user;
    std::string group;
};

// Dovecot refuses to run login processes or mail access as root, so a root run borrows the
// package's own unprivileged user.
Result<MailOwner> mail_owner() {
    const passwd* account = geteuid() == 0 ? getpwnam("dovecot") : getpwuid(geteuid());
    if (account == nullptr)
        return fail("no \"dovecot\" user (is dovecot-core installed?)");
    const group* primary = getgrgid(account->pw_gid);
    // A group without a name is given by its number, such as "1000".
    return MailOwner{account->pw_uid, account->pw_gid, account->pw_name,
                     primary ? primary->gr_name : std::to_string(account->pw_gid)};
}

// Does nothing unless root runs the tests, as the files then already belong to the mail owner.
// Entries go through lchown, so a symbolic link is changed itself and not its target.
Status chown_tree(const fs::path& path, const MailOwner& owner) {
    if (geteuid() != 0)
        return {};
    std::error_code error;
    if (::chown(path.c_str(), owner.uid, owner.gid) != 0)
        return fail(fmt::format("chown {}", path.string()));
    if (fs::is_directory(path)) {
        for (const auto& entry : fs::recursive_directory_iterator(path, error)) {
            if (::lchown(entry.path().c_str(), owner.uid, owner.gid) != 0)
                return fail(fmt::format("chown {}", entry.path().string()));
        }
    }
    return {};
}

std::string passwd_file(const std::vector<MailUser>& users) {
    std::string text;
    for (const MailUser& user : users)
        text += fmt::format("{}:{{PLAIN}}{}::::::\n", user.name, user.password);
    return text;
}

std::string oauth2_config(const std::string& introspection_url) {
    return fmt::format("introspection_mode = post\n"
                       "introspection_url = {}\n"
                       "username_attribute = username\n"
                       "active_attribute = active\n"
                       "active_value = true\n",
                       introspection_url);
}

std::string config_text(const fs::path& dir, const DovecotOptions& options, const MailOwner& owner,
                        int imap_port, int imaps_port) {
    const TestCerts& certs = test_certs();
    bool oauth = !options.introspection_url.empty();
    std::ostringstream c;
    // Run folder, state and instance name all come from the test folder, so several servers can
    // run side by side. A "<" before a path makes Dovecot read the value from that file. The
    // local_name block picks the other certificate by the SNI name. Without a failure delay, tests
    // of wrong passwords get their answer at once. first_valid_uid is lowered to the owner's uid
    // because the package user's can lie below Dovecot's default minimum.
    c << "base_dir = " << (dir / "run").string() << "\n"
      << "state_dir = " << (dir / "state").string() << "\n"
      << "instance_name = " << dir.filename().string() << "\n"
      << "log_path = " << (dir / "dovecot.log").string() << "\n"
      << "listen = 127.0.0.1\n"
      << "protocols = imap\n"
      << "ssl = yes\n"
      << "ssl_cert = <" << certs.server_cert << "\n"
      << "ssl_key = <" << certs.server_key << "\n"
      << "local_name " << kWrongNameHost << " {\n"
      << "  ssl_cert = <" << certs.wrong_cert << "\n"
      << "  ssl_key = <" << certs.wrong_key << "\n"
      << "}\n"
      << "auth_failure_delay = 0\n"
      << "auth_mechanisms = plain login" << (oauth ? " xoauth2 oauthbearer" : "") << "\n"
      << "imap_idle_notify_interval = 1 secs\n"
      << "first_valid_uid = " << owner.uid << "\n"
      << "mail_location = maildir:~/Maildir\n"
      << "passdb {\n"
      << "  driver = passwd-file\n"
      << "  mechanisms = plain login\n"
      << "  args = scheme=PLAIN username_format=%u " << (dir / "passwd").string() << "\n"
      << "}\n";
    // Each passdb is limited to its own mechanisms, so a token is not looked up in the password
    // file, nor a password sent to the introspection URL.
    if (oauth) {
        c << "passdb {\n"
          << "  driver = oauth2\n"
          << "  mechanisms = xoauth2 oauthbearer\n"
          << "  args = " << (dir / "oauth2.conf.ext").string() << "\n"
          << "}\n";
    }
    c << "userdb {\n"
      << "  driver = static\n"
      << "  args = uid=" << owner.uid << " gid=" << owner.gid << " home=" << (dir / "home").string()
      << "/%u allow_all_users=yes\n"
      << "}\n"
      << "namespace inbox {\n"
      << "  inbox = yes\n"
      << "  mailbox Sent {\n    special_use = \\Sent\n    auto = subscribe\n  }\n"
      << "  mailbox Trash {\n    special_use = \\Trash\n    auto = subscribe\n  }\n"
      << "  mailbox Archyvas {\n    auto = subscribe\n  }\n"
      << "  mailbox \"I\xC5\xA1si\xC5\xB3sti\" {\n    auto = subscribe\n  }\n"
      << "}\n"
      << "service imap-login {\n"
      << "  inet_listener imap {\n    port = " << imap_port << "\n  }\n"
      << "  inet_listener imaps {\n    port = " << imaps_port << "\n    ssl = yes\n  }\n"
      << (geteuid() == 0 ? "" : "  chroot =\n") << "}\n"
      << "service anvil {\n"
      << "  unix_listener anvil-auth-penalty {\n    mode = 0\n  }\n"
      << (geteuid() == 0 ? "" : "  chroot =\n") << "}\n";
    // Without root Dovecot cannot switch users, so its internal and login users become the one
    // running the tests, and these further services must not chroot either.
    if (geteuid() != 0) {
        c << "default_internal_user = " << owner.user << "\n"
          << "default_internal_group = " << owner.group << "\n"
          << "default_login_user = " << owner.user << "\n";
        for (const char* service : {"imap-urlauth-login", "ipc", "old-stats", "pop3-login",
                                    "submission-login", "director", "aggregator"})
            c << "service " << service << " {\n  chroot =\n}\n";
    }
    return c.str();
}

// Splits at white space only and knows no quotes: "uid 3" gives two words, while a quoted phrase
// with a space is torn apart.
std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string word; in >> word;)
        out.push_back(word);
    return out;
}

} // namespace

fs::path imap_fixtures() {
    return BRINDLET_IMAP_FIXTURES;
}

Dovecot::Dovecot(std::unique_ptr<TestFolder> dir, DovecotOptions options)
    : dir_(std::move(dir)), options_(std::move(options)) {}

Dovecot::~Dovecot() {
    stop();
}

// When launch fails, the server object is destroyed on return, and its destructor stops a child
// that was already spawned.
Result<std::unique_ptr<Dovecot>> Dovecot::start(DovecotOptions options) {
    BRINDLET_TRY_ASSIGN(auto dir, private_folder());
    std::unique_ptr<Dovecot> server(new Dovecot(std::move(dir), std::move(options)));
    BRINDLET_TRY(server->launch());
    return server;
}

Status Dovecot::launch() {
    BRINDLET_TRY_ASSIGN(MailOwner owner, mail_owner());
    const fs::path& dir = dir_->path();
    std::error_code error;
    for (const char* sub : {"run", "state", "home"})
        fs::create_directories(dir / sub, error);
    write_file(dir / "passwd", passwd_file(options_.users));
    if (!options_.introspection_url.empty())
        write_file(dir / "oauth2.conf.ext", oauth2_config(options_.introspection_url));
    // Comes after the folders and the user files are written, so that a root run hands them over
    // as well.
    BRINDLET_TRY(chown_tree(dir, owner));
    config_ = (dir / "dovecot.conf").string();
    fs::path log = dir / "dovecot.log";

    // A port picked free can be taken before Dovecot binds it; pick again then.
    std::string last_failure;
    for (int attempt = 0; attempt < 4; ++attempt) {
        BRINDLET_TRY_ASSIGN(imap_port_, free_port());
        BRINDLET_TRY_ASSIGN(imaps_port_, free_port());
        // free_port does not hold the port it found, so the second call can name the same one.
        // Such a round still counts as one of the four attempts.
        if (imap_port_ == imaps_port_)
            continue;
        write_file(config_, config_text(dir, options_, owner, imap_port_, imaps_port_));
        // "-F" keeps Dovecot in the foreground, so process_ is the master process itself and
        // stop() reaches it.
        BRINDLET_TRY_ASSIGN(
            process_, ChildProcess::spawn({kDovecot, "-F", "-c", config_}, dir / "dovecot.out"));
        auto patience = std::chrono::seconds(10);
        bool up = port_open(imaps_port_, patience) && port_open(imap_port_, patience);
        // An open port alone proves little: another program may have taken it and be the one
        // answering while Dovecot has already ended.
        if (up && process_.running())
            return {};
        process_.stop();
        last_failure = log_tail(log) + log_tail(dir / "dovecot.out");
        // Only a port conflict is worth another pick; a bad configuration would fail the same way
        // again. Both outputs are searched, since an early error may come before the log is
        // opened.
        if (last_failure.find("in use") == std::string::npos)
            break;
    }
    return fail(fmt::format("Dovecot did not start: {}", last_failure));
}

void Dovecot::stop() {
    process_.stop();
}

bool Dovecot::running() {
    return process_.running();
}

// The configuration path ties the command to this instance, and it is set only by launch. input is
// what the command gets to read, such as the message for save.
Result<std::string> Dovecot::doveadm(const std::vector<std::string>& args,
                                     const std::string& input) const {
    std::vector<std::string> argv{kDoveadm, "-c", config_};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program(argv, input, dir_->path());
}

Status Dovecot::save(const std::string& user, const std::string& mailbox,
                     const std::string& message) const {
    BRINDLET_TRY(doveadm({"save", "-u", user, "-m", mailbox}, message));
    return {};
}

Status Dovecot::flags(const std::string& user, const std::string& action, const std::string& flags,
                      const std::string& mailbox, const std::string& query) const {
    // With action "add", flags "\Seen", mailbox "INBOX" and query "uid 3" the command ends in:
    // flags add -u USER \Seen mailbox INBOX uid 3.
    std::vector<std::string> args{"flags", action, "-u", user, flags, "mailbox", mailbox};
    for (std::string& word : words(query))
        args.push_back(std::move(word));
    BRINDLET_TRY(doveadm(args));
    return {};
}

Status Dovecot::expunge(const std::string& user, const std::string& mailbox,
                        const std::string& query) const {
    std::vector<std::string> args{"expunge", "-u", user, "mailbox", mailbox};
    for (std::string& word : words(query))
        args.push_back(std::move(word));
    BRINDLET_TRY(doveadm(args));
    return {};
}

Status Dovecot::set_uid_validity(const std::string& user, const std::string& mailbox,
                                 unsigned validity) const {
    // In IMAP a new UIDVALIDITY voids all UIDs a client has stored for the mailbox, so this makes
    // it start over.
    BRINDLET_TRY(doveadm(
        {"mailbox", "update", "-u", user, "--uid-validity", std::to_string(validity), mailbox}));
    return {};
}

fs::path Dovecot::maildir(const std::string& user, const std::string& mailbox) const {
    fs::path root = dir_->path() / "home" / user / "Maildir";
    // INBOX is the Maildir root and other mailboxes are dotted folders in it, so "Sent" is
    // ".Sent". The name is used as it stands; a non-ASCII one must be given as Dovecot stores it
    // on disk.
    return mailbox == "INBOX" ? root : root / ("." + mailbox);
}

Result<std::vector<std::string>> Dovecot::seed_fixtures(const std::string& user,
                                                        const std::string& mailbox) const {
    BRINDLET_TRY_ASSIGN(MailOwner owner, mail_owner());
    std::vector<fs::path> files;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(imap_fixtures(), error)) {
        if (entry.path().extension() == ".eml")
            files.push_back(entry.path());
    }
    // Directory order is unspecified. Sorting makes the UIDs predictable: in a fresh mailbox
    // names[0] becomes the first message, names[1] the second.
    std::sort(files.begin(), files.end());
    fs::path box = maildir(user, mailbox);
    for (const char* sub : {"cur", "new", "tmp"})
        fs::create_directories(box / sub, error);
    std::vector<std::string> names;
    // Dovecot numbers new Maildir files in file-name order.
    int serial = 0;
    for (const fs::path& file : files) {
        // The first file, say plain.eml, becomes "1700000001.MplainP1.fixture:2,". Three padded
        // digits keep name order equal to serial order up to 999 files, and nothing after "2,"
        // means no flags are set.
        fs::path target =
            box / "cur" /
            fmt::format("1700000{:03}.M{}P1.fixture:2,", ++serial, file.stem().string());
        if (!fs::copy_file(file, target, error))
            return fail(fmt::format("copy {}: {}", file.string(), error.message()));
        names.push_back(file.filename().string());
    }
    // The whole home is handed over, not just the mailbox, because create_directories may have
    // made the folders above it as root.
    fs::path home = dir_->path() / "home" / user;
    BRINDLET_TRY(chown_tree(home, owner));
    return names;
}

// For tests that put or change files in a user's Maildir themselves; call it after the last
// change, as it covers only what exists by then.
Status Dovecot::hand_over(const std::string& user) const {
    BRINDLET_TRY_ASSIGN(MailOwner owner, mail_owner());
    return chown_tree(dir_->path() / "home" / user, owner);
}

} // namespace brindlet::test_mail
