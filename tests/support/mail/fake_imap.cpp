/*
 * Runs a scripted IMAP server inside the test process, over plain sockets or GnuTLS. One thread
 * accepts connections and gives each its own worker, which reads a whole command, picks a list of
 * steps for it and runs them until a step or a lost peer ends the connection. The scripts, log,
 * open sockets and stop flag are shared by the workers and the test's thread under one mutex, and
 * one condition variable wakes log waiters and held connections alike. Shutdown follows a strict
 * order: set the flag, shut the sockets down, join the acceptor, then join the workers.
 */
#include "mail/fake_imap.h"

#include "mail/accounts.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <fmt/format.h>
#include <gnutls/gnutls.h>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <set>
#include <string_view>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace brindlet::test_mail {
namespace {

// The casts to unsigned char matter because toupper is undefined for negative char values, which
// bytes above 127 may give.
bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return std::toupper(static_cast<unsigned char>(a)) ==
                      std::toupper(static_cast<unsigned char>(b));
           });
}

// The search resumes after the inserted value, so a value that itself contains the name is not
// expanded again and cannot loop forever.
std::string replace_all(std::string text, std::string_view name, const std::string& value) {
    for (std::size_t at = text.find(name); at != std::string::npos;
         at = text.find(name, at + value.size()))
        text.replace(at, name.size(), value);
    return text;
}

// The log shows line ends as the text around them, one entry per line sent.
std::vector<std::string> lines_of(const std::string& bytes) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // A final CRLF adds no empty entry: "a\r\nb\r\n" gives "a" and "b", and so does "a\r\nb",
    // whose unterminated tail is taken as a line.
    while (start < bytes.size()) {
        std::size_t end = bytes.find("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(bytes.substr(start));
            break;
        }
        lines.push_back(bytes.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

// A client literal at the end of a line: its size, and whether the client waits for "+".
struct Literal {
    std::size_t size = 0;
    bool synchronizing = true;
};

// "a1 LOGIN {5}" gives size 5 and a waiting client; "{5+}" gives size 5 and no wait. "{}", "{+}"
// and "{x}" are not literals, so such a line counts as complete.
std::optional<Literal> trailing_literal(const std::string& line) {
    if (line.empty() || line.back() != '}')
        return std::nullopt;
    std::size_t open = line.rfind('{');
    if (open == std::string::npos)
        return std::nullopt;
    // Leaves out both braces: for "ab{12}" the size is 6 and open is 2, so 2 characters are taken
    // from index 3.
    std::string inside = line.substr(open + 1, line.size() - open - 2);
    Literal literal;
    if (!inside.empty() && inside.back() == '+') {
        literal.synchronizing = false;
        inside.pop_back();
    }
    if (inside.empty() || inside.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    literal.size = std::stoul(inside);
    return literal;
}

struct Script {
    std::string prefix;
    std::vector<Step> steps;
    // Uses left: positive counts down to 0, where the script no longer matches; negative never
    // runs out.
    int times;
};

} // namespace

// Lives on the heap because the threads hold a reference to it, which stays valid when the owning
// pointer moves into FakeImap.
struct FakeImap::Impl {
    FakeImapOptions options;
    gnutls_certificate_credentials_t credentials = nullptr;
    int listener = -1;
    int port = 0;
    std::thread acceptor;

    // Guards the fields from scripts down to stopping. Those above it are set before the acceptor
    // thread starts, so the threads read them without locking.
    mutable std::mutex mutex;
    // Signalled for new log lines, releases and the stop, so a waiter must test its own condition
    // again each time it wakes.
    mutable std::condition_variable changed;
    std::vector<Script> scripts;
    std::vector<std::string> log;
    // A socket is listed here exactly as long as it is open for a worker; its closing and its
    // removal happen under the same lock.
    std::set<int> open_fds;
    std::vector<std::thread> workers;
    int connections = 0;
    int releases = 0;
    bool stopping = false;

    // Runs after stop() has joined the threads, or on a failed start where none was created, so no
    // TLS session still uses the credentials.
    ~Impl() {
        if (credentials != nullptr)
            gnutls_certificate_free_credentials(credentials);
    }

    // Takes the mutex itself, so a caller must not already hold it.
    void note(const std::string& line) {
        std::lock_guard lock(mutex);
        log.push_back(line);
        changed.notify_all();
    }

    // What a command runs: the newest matching script (used up by one), else the default.
    std::vector<Step> steps_for(const std::string& command) {
        {
            std::lock_guard lock(mutex);
            // Goes from the newest to the oldest, so a test can override an earlier script for a
            // few commands and fall back to it later. With on("LIST", a) and then on("LIST", b,
            // 1), the first LIST gets b and the next ones a.
            for (auto it = scripts.rbegin(); it != scripts.rend(); ++it) {
                if (it->times != 0 && starts_with_ignoring_case(command, it->prefix)) {
                    if (it->times > 0)
                        --it->times;
                    // The steps are copied while the lock is held, so a later on() that moves the
                    // scripts in memory does not touch the ones being run.
                    return it->steps;
                }
            }
        }
        return default_steps(command);
    }

    // Reads only the options, which do not change after the start, and so needs no lock.
    std::vector<Step> default_steps(const std::string& command) const {
        // Unlike a script's prefix, a default name must match the whole first word: "LISTX" does
        // not count as LIST here, though a script for "LIST" would take it.
        auto is = [&](std::string_view name) {
            return starts_with_ignoring_case(command, name) &&
                   (command.size() == name.size() || command[name.size()] == ' ');
        };
        if (is("CAPABILITY"))
            return {Step::send(fmt::format("* CAPABILITY {}\r\n{{tag}} OK CAPABILITY completed\r\n",
                                           options.capabilities))};
        if (is("AUTHENTICATE")) {
            // With an initial response the client sends nothing more.
            bool initial = command.find(' ', 13) != std::string::npos;
            // "AUTHENTICATE " is 13 characters long, so the search begins at the mechanism name.
            // "AUTHENTICATE PLAIN" has no space after it and gets the challenge; "AUTHENTICATE
            // PLAIN abc" has one at index 18 and is answered at once.
            if (initial)
                return {Step::send("{tag} OK AUTHENTICATE completed\r\n")};
            return {Step::send("+ \r\n"), Step::await_line(),
                    Step::send("{tag} OK AUTHENTICATE completed\r\n")};
        }
        // The OK must leave in plain text before the handshake, as the client starts TLS only
        // after reading it.
        if (is("STARTTLS"))
            return {Step::send("{tag} OK Begin TLS negotiation now\r\n"), Step::start_tls()};
        if (is("SELECT") || is("EXAMINE"))
            return {Step::send("* 0 EXISTS\r\n* 0 RECENT\r\n* OK [UIDVALIDITY 1] UIDs valid\r\n"
                               "* OK [UIDNEXT 1] Predicted next UID\r\n"
                               "{tag} OK [READ-WRITE] SELECT completed\r\n")};
        if (is("LIST"))
            return {
                Step::send("* LIST (\\HasNoChildren) \".\" INBOX\r\n{tag} OK LIST completed\r\n")};
        if (is("IDLE"))
            return {Step::send("+ idling\r\n"), Step::await_line(),
                    Step::send("{tag} OK IDLE terminated\r\n")};
        if (is("LOGOUT"))
            return {Step::send("* BYE logging out\r\n{tag} OK LOGOUT completed\r\n"),
                    Step::close()};
        // LOGIN and NOOP have no case of their own and end here too.
        return {Step::send("{tag} OK completed\r\n")};
    }
};

namespace {

// One client connection: buffered reads over the socket or a GnuTLS session.
class Connection {
public:
    Connection(FakeImap::Impl& server, int fd) : server_(server), fd_(fd) {}
    // Says goodbye on the TLS session while the socket is still open; serve() closes the
    // descriptor only after this has run. SHUT_WR sends the closing alert without waiting for the
    // peer's.
    ~Connection() {
        if (tls_ != nullptr) {
            gnutls_bye(tls_, GNUTLS_SHUT_WR);
            gnutls_deinit(tls_);
        }
    }

    // Used for implicit TLS before the greeting and for the STARTTLS step. On success, reads and
    // writes go through the session from then on.
    bool start_tls() {
        gnutls_init(&tls_, GNUTLS_SERVER);
        gnutls_set_default_priority(tls_);
        gnutls_credentials_set(tls_, GNUTLS_CRD_CERTIFICATE, server_.credentials);
        gnutls_certificate_server_set_request(tls_, GNUTLS_CERT_IGNORE);
        gnutls_transport_set_int(tls_, fd_);
        // In milliseconds: a client that connects but never finishes its handshake holds the
        // worker for 10 seconds at most.
        gnutls_handshake_set_timeout(tls_, 10000);
        int result;
        do {
            result = gnutls_handshake(tls_);
        } while (result < 0 && gnutls_error_is_fatal(result) == 0);
        if (result < 0) {
            server_.note(fmt::format("-- TLS handshake failed: {}", gnutls_strerror(result)));
            gnutls_deinit(tls_);
            // Cleared so that the destructor neither says goodbye on the released session nor
            // frees it twice.
            tls_ = nullptr;
            return false;
        }
        // Drops bytes that arrived in plain text before the handshake, so they are not read as
        // commands sent under TLS.
        buffer_.clear();
        return true;
    }

    // Loops because one call may take only part of the bytes; for example, a TLS record has a size
    // limit. False means that the peer is gone or the session is broken.
    bool write(const std::string& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            ssize_t sent =
                tls_ != nullptr
                    ? gnutls_record_send(tls_, bytes.data() + done, bytes.size() - done)
                    : ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            // These codes come only from GnuTLS. A failed plain send returns -1, which equals
            // neither, and so falls through to the failure below.
            if (sent == GNUTLS_E_AGAIN || sent == GNUTLS_E_INTERRUPTED)
                continue;
            if (sent <= 0)
                return false;
            done += static_cast<std::size_t>(sent);
        }
        return true;
    }

    // A line without its CRLF; nullopt when the peer is gone.
    std::optional<std::string> read_line() {
        // Whatever follows the CRLF stays buffered, so commands a client sends together are
        // answered one after the other.
        while (true) {
            std::size_t end = buffer_.find("\r\n");
            if (end != std::string::npos) {
                std::string line = buffer_.substr(0, end);
                buffer_.erase(0, end + 2);
                return line;
            }
            if (!fill())
                return std::nullopt;
        }
    }

    // Takes exactly the count and leaves the rest buffered for the next read. A count of 0, from a
    // "{0}" literal, gives an empty string without touching the socket.
    std::optional<std::string> read_bytes(std::size_t count) {
        while (buffer_.size() < count) {
            if (!fill())
                return std::nullopt;
        }
        std::string bytes = buffer_.substr(0, count);
        buffer_.erase(0, count);
        return bytes;
    }

private:
    // Blocks until at least one byte arrives. An orderly end (0) and an error both give false; the
    // shutdown in stop() also wakes a blocked read this way.
    bool fill() {
        char chunk[4096];
        ssize_t got;
        do {
            got = tls_ != nullptr ? gnutls_record_recv(tls_, chunk, sizeof chunk)
                                  : ::recv(fd_, chunk, sizeof chunk, 0);
        } while (tls_ != nullptr && (got == GNUTLS_E_AGAIN || got == GNUTLS_E_INTERRUPTED));
        if (got <= 0)
            return false;
        buffer_.append(chunk, static_cast<std::size_t>(got));
        return true;
    }

    FakeImap::Impl& server_;
    int fd_;
    gnutls_session_t tls_ = nullptr;
    std::string buffer_;
};

// A whole command: the line with its literals taken in. `shown` is the log's form of it.
struct Command {
    std::string tag;
    std::string previous_tag; // of the command before it on this connection
    std::string text;         // after the tag
    std::string shown;
};

// A command may hold several literals. "a1 LOGIN {3}", "bob", " {4}", "pass" and an empty rest
// become one text, "a1 LOGIN {3}\r\nbob {4}\r\npass". If the peer leaves halfway, nothing is
// returned and the partial command is not logged.
std::optional<Command> read_command(Connection& conn, FakeImap::Impl& server) {
    std::optional<std::string> line = conn.read_line();
    if (!line)
        return std::nullopt;
    std::string whole = *line;
    while (std::optional<Literal> literal = trailing_literal(whole)) {
        // A synchronizing client sends the literal only after this line, so reading first would
        // leave both sides waiting.
        if (literal->synchronizing) {
            conn.write("+ Ready for literal data\r\n");
            server.note("S: + Ready for literal data");
        }
        std::optional<std::string> bytes = conn.read_bytes(literal->size);
        std::optional<std::string> rest = bytes ? conn.read_line() : std::nullopt;
        if (!rest)
            return std::nullopt;
        // The rest of the line is appended last, so the loop's next test sees whether it announces
        // another literal.
        whole += "\r\n" + *bytes + *rest;
    }
    Command command;
    std::size_t space = whole.find(' ');
    // Without a space the whole line is the tag and the text is empty, which the defaults answer
    // with a plain OK.
    command.tag = whole.substr(0, space);
    command.text = space == std::string::npos ? "" : whole.substr(space + 1);
    command.shown = whole;
    // Credentials stay out of the log: LOGIN's arguments, a SASL initial response.
    if (starts_with_ignoring_case(command.text, "LOGIN ")) {
        command.shown = command.tag + " LOGIN <redacted>";
    } else if (starts_with_ignoring_case(command.text, "AUTHENTICATE ")) {
        // Keeps the mechanism name in the log: "a1 AUTHENTICATE PLAIN abc" is shown as "a1
        // AUTHENTICATE PLAIN <redacted>". Without an initial response there is nothing to hide and
        // the line stays as it is.
        std::size_t mechanism_end = command.text.find(' ', 13);
        if (mechanism_end != std::string::npos)
            command.shown =
                command.tag + " " + command.text.substr(0, mechanism_end) + " <redacted>";
    }
    return command;
}

// False when the connection is to end.
bool run_steps(Connection& conn, FakeImap::Impl& server, const Command& command,
               const std::vector<Step>& steps) {
    // Decided by the command, not the step, so scripted AUTHENTICATE answers hide the client's
    // lines too.
    bool secret_replies = starts_with_ignoring_case(command.text, "AUTHENTICATE");
    for (const Step& step : steps) {
        switch (step.kind) {
        case Step::Kind::send: {
            std::string bytes = replace_all(replace_all(step.text, "{tag}", command.tag),
                                            "{previous_tag}", command.previous_tag);
            // Logged before the write, so once a client has seen an answer, the log already holds
            // it.
            for (const std::string& line : lines_of(bytes))
                server.note("S: " + line);
            if (!conn.write(bytes))
                return false;
            break;
        }
        case Step::Kind::await_line: {
            std::optional<std::string> line = conn.read_line();
            if (!line)
                return false;
            server.note(secret_replies ? "C: <redacted>" : "C: " + *line);
            break;
        }
        case Step::Kind::close:
            server.note("-- closed by the server");
            return false;
        case Step::Kind::start_tls:
            if (!conn.start_tls())
                return false;
            break;
        case Step::Kind::hold: {
            // The wait gives the mutex up while it sleeps, so other connections and the test go on
            // working.
            std::unique_lock lock(server.mutex);
            // Remembers the count at the start of the hold: a release() made earlier does not
            // count, and a single later one frees every connection then waiting.
            int seen = server.releases;
            server.changed.wait(lock, [&] { return server.releases != seen || server.stopping; });
            if (server.stopping)
                return false;
            break;
        }
        }
    }
    return true;
}

// The body of a worker thread. The inner block ends the Connection, and with it the TLS session,
// before the descriptor is closed.
void serve(FakeImap::Impl& server, int fd) {
    {
        Connection conn(server, fd);
        // With implicit TLS the handshake comes before the greeting; if it fails, nothing is sent
        // and the socket is just closed.
        bool open = !server.options.tls || conn.start_tls();
        if (open && !server.options.greeting.empty()) {
            for (const std::string& line : lines_of(server.options.greeting))
                server.note("S: " + line);
            open = conn.write(server.options.greeting);
        }
        std::string previous_tag;
        while (open) {
            std::optional<Command> command = read_command(conn, server);
            if (!command)
                break;
            // Stores the current tag for the next round and hands over the one before it; the
            // first command on a connection gets an empty previous tag.
            command->previous_tag = std::exchange(previous_tag, command->tag);
            server.note("C: " + command->shown);
            open = run_steps(conn, server, *command, server.steps_for(command->text));
        }
    }
    // Closing under the lock keeps stop() from shutting down a descriptor number that has been
    // closed and given to something else.
    std::lock_guard lock(server.mutex);
    if (server.open_fds.erase(fd) > 0)
        ::close(fd);
}

void accept_loop(FakeImap::Impl& server) {
    while (true) {
        int fd = accept4(server.listener, nullptr, nullptr, SOCK_CLOEXEC);
        // Saved at once, since taking the lock may change errno.
        int code = errno;
        std::lock_guard lock(server.mutex);
        // Checked under the same lock in which workers are added, so no worker can appear after
        // stop() has set the flag. A client accepted in that moment is closed right here.
        if (server.stopping) {
            if (fd >= 0)
                ::close(fd);
            return;
        }
        if (fd < 0) {
            // Both concern a single call or client, so accepting goes on; other errors end the
            // loop.
            if (code == EINTR || code == ECONNABORTED)
                continue;
            return;
        }
        int on = 1;
        // Without this, the kernel could hold a small send back until the one before it is
        // acknowledged.
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        ++server.connections;
        server.open_fds.insert(fd);
        server.log.push_back("-- connected");
        server.changed.notify_all();
        // The new thread may start at once, but its first use of the shared state waits until this
        // round releases the lock.
        server.workers.emplace_back([&server, fd] { serve(server, fd); });
    }
}

} // namespace

FakeImap::FakeImap(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// The threads must be joined before impl_ goes, since they refer to it and destroying a joinable
// std::thread ends the program.
FakeImap::~FakeImap() {
    stop();
}

// Sets up everything the threads read, then starts the acceptor last. A failure returns before any
// thread exists, so dropping impl is enough to free the credentials.
Result<std::unique_ptr<FakeImap>> FakeImap::start(FakeImapOptions options) {
    auto impl = std::make_unique<Impl>();
    impl->options = std::move(options);
    const TestCerts& certs = test_certs();
    gnutls_certificate_allocate_credentials(&impl->credentials);
    int loaded =
        gnutls_certificate_set_x509_key_file(impl->credentials, certs.server_cert.c_str(),
                                             certs.server_key.c_str(), GNUTLS_X509_FMT_PEM);
    if (loaded < 0)
        return fail(fmt::format("fake IMAP certificate: {}", gnutls_strerror(loaded)));

    // The port stays 0 in the zeroed address, so bind picks a free one and getsockname writes it
    // back. Tests can thus run side by side.
    impl->listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (impl->listener < 0 ||
        bind(impl->listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(impl->listener, 16) != 0 ||
        getsockname(impl->listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // Kept before close(), which may overwrite errno. The listener is closed by hand because
        // ~Impl frees only the credentials.
        int code = errno;
        if (impl->listener >= 0)
            ::close(impl->listener);
        return fail(fmt::format("fake IMAP listener: {}", std::strerror(code)));
    }
    impl->port = ntohs(address.sin_port);
    Impl& server = *impl;
    impl->acceptor = std::thread([&server] { accept_loop(server); });
    return std::unique_ptr<FakeImap>(new FakeImap(std::move(impl)));
}

int FakeImap::port() const {
    return impl_->port;
}

// May be called while clients are connected; it affects commands whose steps have not been chosen
// yet.
void FakeImap::on(std::string prefix, std::vector<Step> steps, int times) {
    std::lock_guard lock(impl_->mutex);
    impl_->scripts.push_back({std::move(prefix), std::move(steps), times});
}

void FakeImap::on(std::string prefix, std::string reply, int times) {
    on(std::move(prefix), std::vector<Step>{Step::send(std::move(reply))}, times);
}

void FakeImap::release() {
    std::lock_guard lock(impl_->mutex);
    ++impl_->releases;
    impl_->changed.notify_all();
}

std::vector<std::string> FakeImap::log() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->log;
}

// Works on the copy from log(), so the lock is not held while joining. The last line ends with
// "\n" too.
std::string FakeImap::log_text() const {
    std::string text;
    for (const std::string& line : log())
        text += line + "\n";
    return text;
}

int FakeImap::connections() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->connections;
}

// Searches the whole log from the start, so a line written before the call counts and returns true
// at once.
bool FakeImap::wait_for_log(const std::string& text, std::chrono::milliseconds patience) const {
    std::unique_lock lock(impl_->mutex);
    return impl_->changed.wait_for(lock, patience, [&] {
        return std::any_of(impl_->log.begin(), impl_->log.end(), [&](const std::string& line) {
            return line.find(text) != std::string::npos;
        });
    });
}

void FakeImap::stop() {
    std::vector<std::thread> workers;
    {
        std::lock_guard lock(impl_->mutex);
        // Makes the explicit call and the one in the destructor work together: the second finds
        // the flag set and does not join again.
        if (impl_->stopping)
            return;
        impl_->stopping = true;
        impl_->changed.notify_all();
        ::shutdown(impl_->listener, SHUT_RDWR);
        // Wakes every reader; each thread closes its own socket.
        for (int fd : impl_->open_fds)
            ::shutdown(fd, SHUT_RDWR);
    }
    // Once the acceptor has ended, the list of workers can no longer grow, so the swap below
    // catches them all.
    impl_->acceptor.join();
    {
        std::lock_guard lock(impl_->mutex);
        workers.swap(impl_->workers);
    }
    // Joined without the lock, because each worker needs it to log and to close its socket;
    // holding it here would deadlock.
    for (std::thread& worker : workers)
        worker.join();
    ::close(impl_->listener);
}

// No tagged answer is sent and DONE is never read, so the client sees its IDLE break off.
std::vector<Step> FakeImap::idle_then_close() {
    return {Step::send("+ idling\r\n"), Step::close()};
}

// The continuation is a write of its own; the keepalive and the EXISTS then share the next one, so
// a client that handles only the first line it reads would miss the change.
std::vector<Step> FakeImap::idle_keepalive_and_change() {
    return {Step::send("+ idling\r\n"), Step::send("* OK Still here\r\n* 2 EXISTS\r\n"),
            Step::await_line(), Step::send("{tag} OK IDLE terminated\r\n")};
}

// Both lines go out in one write ahead of the handshake, so the second can reach the client's
// buffer together with the OK. A client must not treat it as received under TLS.
std::vector<Step> FakeImap::starttls_with_plaintext() {
    return {Step::send("{tag} OK Begin TLS negotiation now\r\n* OK injected before TLS\r\n"),
            Step::start_tls()};
}

// The doubled braces are fmt's escape: the text keeps "{tag}", which is filled in when the step
// runs.
std::string FakeImap::select_without_uid_codes(int exists) {
    return fmt::format("* {} EXISTS\r\n* 0 RECENT\r\n{{tag}} OK [READ-WRITE] SELECT completed\r\n",
                       exists);
}

// The literal's length must match its name: "Mail/Deleted Items" is 18 bytes, so a changed name
// needs a changed number. Delimiters differ from entry to entry, and the last name is a lower-case
// "inbox", which IMAP treats as INBOX.
std::string FakeImap::odd_list() {
    return "* LIST (\\HasNoChildren \\sent) \"/\" \"Sent Items\"\r\n"
           "* LIST (\\Noselect \\HasChildren \\All) \"/\" \"[Gmail]\"\r\n"
           "* LIST (\\Noselect) \".\" INBOX.Drafts\r\n"
           "* 4 EXISTS\r\n"
           "* LIST (\\HasNoChildren) \"/\" {18}\r\nMail/Deleted Items\r\n"
           "* LIST (\\NoInferiors \\Junk) NIL Spam\r\n"
           "* OK [ALERT] still listing\r\n"
           "* LIST () \"/\" \"Old \\\"mail\\\".Archive\"\r\n"
           "* LIST (\\Marked \\HasNoChildren) \"/\" Drafts\r\n"
           "* LIST (\\HasNoChildren) \"/\" inbox\r\n"
           "{tag} OK LIST completed\r\n";
}

} // namespace brindlet::test_mail
