// One authenticated IMAP connection, owned by the one operation that opened it. The only
// place that sees the IMAP library. Every failure is "IMAP klaida: {}" with kind `status`
// when the server refused (NO/BAD) and `network` or `timeout` when the stream failed; the
// fallbacks of the callers act on `status` alone.
#pragma once

#include "imap_acc/credentials.h"
#include "util/result.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <vector>

struct mailimap;

namespace brindlet::imap_acc {

struct ResolvedAddress {
    sockaddr_storage address{};
    socklen_t length = 0;
};

// (host, port) → the addresses in the resolver's order; the error is the resolver's text.
using Resolver =
    std::function<Result<std::vector<ResolvedAddress>>(const std::string& host, int port)>;

struct ImapTimeouts {
    std::chrono::seconds connect{15};
    std::chrono::seconds read{90};
    std::chrono::seconds write{60};
};

// Receives the protocol lines of test runs, secrets already replaced by "***".
using CommandLog = std::function<void(std::string_view direction, std::string_view data)>;

struct ImapEnv {
    MsTokenProvider tokens;
    Resolver resolve;
    ImapTimeouts timeouts;
    std::optional<std::string> trust_file; // nothing: the system trust store
    CommandLog log;                        // never set outside tests
};

// The installed token provider, getaddrinfo (with the test port map in test builds), the
// standard time-outs and the program's trust setting.
ImapEnv default_imap_env();
Result<std::vector<ResolvedAddress>> system_resolve(const std::string& host, int port);

struct ListEntry {
    std::string name;                    // as the server spells it (modified UTF-7)
    std::vector<std::string> attributes; // with their backslash, e.g. "\Sent"
    bool noselect = false;
};

struct Selected {
    std::uint32_t exists = 0;
    std::uint32_t uidnext = 0;     // 0: not reported
    std::uint32_t uidvalidity = 0; // 0: not reported
};

struct FetchedMessage {
    std::uint32_t uid = 0; // 0: the answer carried none
    std::vector<std::string> flags;
    std::int64_t internal_date_ms = 0; // 0: absent
    std::optional<std::string> body;   // the section asked for
};

enum class FetchItems {
    uids,   // (UID)
    flags,  // (UID FLAGS)
    full,   // (UID FLAGS INTERNALDATE BODY.PEEK[])
    body,   // (UID BODY.PEEK[])
    header, // (UID BODY.PEEK[HEADER])
};

// The COPYUID answer of a server with UIDPLUS: the target folder's UIDVALIDITY and the new UID
// of each source UID. Empty (validity 0) when the server gave none.
struct CopiedUids {
    std::uint32_t validity = 0;
    std::map<std::uint32_t, std::uint32_t> uids;
};

enum class IdleWake { changed, quiet };

class ImapSession {
public:
    // Resolves, connects, secures (implicit TLS, or STARTTLS on port 143), checks the
    // certificate and logs in. Blocks; a Microsoft login takes a token, so never on a worker.
    static Result<ImapSession> connect(const ImapCredentials& creds, const ImapEnv& env);

    ImapSession(ImapSession&& other) noexcept;
    ImapSession& operator=(ImapSession&& other) noexcept;
    ImapSession(const ImapSession&) = delete;
    ImapSession& operator=(const ImapSession&) = delete;
    ~ImapSession();

    // Upper-cased capability names; AUTH= entries included as "AUTH=…".
    Result<std::vector<std::string>> capability();
    // LIST "" "*".
    Result<std::vector<ListEntry>> list();
    // False when the server refused with [ALREADYEXISTS].
    Result<bool> create(const std::string& mailbox);
    Result<Selected> select(const std::string& mailbox);
    Result<Selected> examine(const std::string& mailbox);

    Result<std::vector<std::uint32_t>> uid_search_all();
    // UID SEARCH [CHARSET UTF-8] TEXT, the query sent as a literal when it is not plain ASCII.
    Result<std::vector<std::uint32_t>> uid_search_text(std::string_view query);
    // UID SEARCH HEADER field value (a substring match on the server).
    Result<std::vector<std::uint32_t>> uid_search_header(std::string_view field,
                                                         std::string_view value);

    // The UIDs joined with ","; empty lists are the caller's to skip. Only with no fetch in
    // flight.
    Result<std::vector<FetchedMessage>> uid_fetch(const std::vector<std::uint32_t>& uids,
                                                  FetchItems items);
    // "first:*".
    Result<std::vector<FetchedMessage>> uid_fetch_from(std::uint32_t first, FetchItems items);

    // The same UID FETCH in two halves, so that several commands are in flight while the
    // answers of the first are read: send writes the command, receive reads the answers of
    // the oldest one sent. A failed stream ends every fetch in flight; a refusal ends only its
    // own. No other command may be sent while fetches are in flight: drain first.
    Status uid_fetch_send(const std::vector<std::uint32_t>& uids, FetchItems items);
    Result<std::vector<FetchedMessage>> uid_fetch_receive();
    std::size_t fetches_in_flight() const;
    // Reads and drops the answers still due.
    void uid_fetch_drain();

    // UID STORE {+|-}FLAGS.SILENT (flag) with flag one of \Seen, \Flagged, \Deleted.
    Status uid_store_flag(const std::vector<std::uint32_t>& uids, bool add, std::string_view flag);
    Result<CopiedUids> uid_move(const std::vector<std::uint32_t>& uids, const std::string& mailbox);
    Result<CopiedUids> uid_copy(const std::vector<std::uint32_t>& uids, const std::string& mailbox);
    Status uid_expunge(const std::vector<std::uint32_t>& uids);
    Status expunge();
    // APPEND with \Seen, for filing a copy of a sent message.
    Status append(const std::string& mailbox, std::string_view message, bool seen);

    // IDLE on the selected mailbox: start, wait up to `wait` for a change (keep-alives
    // skipped), then DONE with its completion read.
    Status idle_start();
    Result<IdleWake> idle_wait(std::chrono::seconds wait);
    Status idle_done();

    // Its failure is ignored by every caller.
    void logout();

    // The library's state; defined where the library is included.
    struct Impl;

private:
    explicit ImapSession(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// "IMAP klaida: {}".
Error imap_error(std::string text, ErrorKind kind);

} // namespace brindlet::imap_acc
