/*
 * Sends one mail over SMTP with libcurl and then files a copy in the Sent folder over IMAP. A send
 * runs in a fixed order: the envelope is checked, a configured transport is built (fetching a
 * token for Microsoft accounts), curl runs the transfer while callbacks feed the bytes and note
 * the server's last reply, and the copy is filed once the server has accepted the mail. The
 * callbacks leave their findings in the transport, and the failure text is worked out from those
 * and curl's code. The account probe uses the same transport but stops after login.
 */
#include "imap_acc/smtp.h"

#include "gmail/mime.h"
#include "imap_acc/connect_error.h"
#include "imap_acc/fill.h"
#include "imap_acc/ops.h"
#include "imap_acc/state.h"
#include "log/log.h"
#include "platform/process.h"
#include "util/address.h"
#include "util/bounded_gather.h"
#include "util/test_env.h"
#include "util/text.h"

#include <array>
#include <cassert>
#include <cstring>
#include <ctime>
#include <fmt/format.h>
#include <memory>
#include <optional>
#include <random>
#include <unistd.h>

namespace brindlet::imap_acc {

namespace {

// A header field name is compared without regard to ASCII case.
bool starts_field(std::string_view line, std::string_view name) {
    // The colon must follow the name directly, so "Bcc-Note: x" is not taken for a Bcc field. The
    // size test comes first because it keeps line[name.size()] in range.
    return line.size() > name.size() && line[name.size()] == ':' &&
           text::iequals_ascii(line.substr(0, name.size()), name);
}

// The next line of text from `pos`, its line end included.
std::string_view line_at(std::string_view text, std::size_t pos) {
    const std::size_t end = text.find('\n', pos);
    // Without a further line end the rest of the text is the line. For any pos inside the text the
    // result holds at least one byte, so loops that advance by its size come to an end.
    return text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos + 1);
}

bool is_blank_line(std::string_view line) {
    return line == "\n" || line == "\r\n";
}

// Local part "@" domain, nothing that could end or split an SMTP command.
Status check_bare_address(std::string_view address) {
    const std::size_t at = address.rfind('@');
    if (at == std::string_view::npos)
        return fail("missing '@'");
    if (at == 0)
        return fail("empty local part");
    if (at + 1 == address.size())
        return fail("empty domain");
    // The unsigned type matters: as a signed char, a UTF-8 byte such as 0xc4 would be negative and
    // fail the test against 0x20. Bytes above 0x7f are let through.
    for (unsigned char c : address) {
        if (c <= 0x20 || c == 0x7f)
            return fail(fmt::format("invalid character \\x{:02x}", c));
        if (std::string_view("<>,;()\"\\").find(static_cast<char>(c)) != std::string_view::npos)
            return fail(fmt::format("invalid character '{}'", static_cast<char>(c)));
    }
    return {};
}

struct Envelope {
    std::string sender;
    std::vector<std::string> recipients;
};

// Collects the sender and the recipients, and gives up at the first bad address, so a mail is not
// sent to just part of its list. The sender is only trimmed, not taken out of angle brackets, so
// it must be stored as a bare address.
Result<Envelope> build_envelope(const ImapCredentials& creds, std::string_view to,
                                std::string_view others) {
    Envelope envelope;
    envelope.sender = std::string(text::trim(creds.email));
    if (auto checked = check_bare_address(envelope.sender); !checked)
        return fail(fmt::format("Neteisingas siuntėjas: {}", checked.error()));
    // Both lists end up in one recipient list, which is how Bcc addresses get their mail although
    // the header no longer names them. An address found in both lists is kept twice.
    for (std::string_view list : {to, others}) {
        for (const std::string& item : text::split_addresses(list)) {
            std::string address = envelope_address(item);
            if (auto checked = check_bare_address(address); !checked)
                return fail(fmt::format("Neteisingas adresas „{}“: {}", address, checked.error()));
            envelope.recipients.push_back(std::move(address));
        }
    }
    if (envelope.recipients.empty())
        return fail("Nenurodytas gavėjas");
    return envelope;
}

struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

void append(Slist& list, const std::string& item) {
    // curl_slist_append returns the head of the list, which for a non-empty list is the pointer
    // already held, or null on failure with the old list intact. The old pointer is therefore
    // released before the reset, since the deleter would otherwise free the list that is about to
    // be stored.
    curl_slist* grown = curl_slist_append(list.get(), item.c_str());
    if (grown != nullptr) {
        (void)list.release();
        list.reset(grown);
    }
}

struct EasyDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};

// One configured SMTP handle with what its options point at. Only the server's lines are kept:
// the client's carry the password or the token.
struct Transport {
    std::unique_ptr<CURL, EasyDeleter> curl{curl_easy_init()};
    std::string url;
    std::string username;
    std::string secret;
    bool bearer = false;
    std::optional<std::string> trust_file;
    Slist connect_to;
    std::array<char, CURL_ERROR_SIZE> detail{};
    std::string last_reply;
    bool hung_up = false; // the server closed the connection before saying a word

    // The socket is looked at as it is closed: it holds the only sign of a server that hung up.
    static int on_close(void* self, curl_socket_t fd) {
        // An empty last_reply means no server line has been seen on this transport. The check has
        // to come before close(), after which the descriptor can no longer be asked anything.
        auto* t = static_cast<Transport*>(self);
        t->hung_up = t->last_reply.empty() && peer_hung_up(fd);
        return ::close(fd);
    }

    // The data is not null-terminated, hence the view with its size. Each non-empty server line
    // replaces the one before, so after a failure last_reply holds the line that came last, often
    // the refusal itself.
    static int on_debug(CURL*, curl_infotype type, char* data, std::size_t size, void* self) {
        if (type == CURLINFO_HEADER_IN) {
            std::string_view line(data, size);
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
                line.remove_suffix(1);
            if (!line.empty())
                static_cast<Transport*>(self)->last_reply = std::string(line);
        }
        return 0;
    }

    // Options the probe and the send share; the pointers stay valid as long as this object.
    void configure(const SmtpTarget& target, const SmtpTimeouts& timeouts) {
        CURL* c = curl.get();
        curl_easy_setopt(c, CURLOPT_URL, url.c_str());
        // Keeps curl from using signals for its time-outs, which would be unsafe in a program with
        // several threads. In exchange the program has to ignore SIGPIPE itself, as the callers do
        // before they build a transport.
        curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
        // With a plain "smtp" URL this makes STARTTLS a must: if the server does not offer it, the
        // transfer fails before the login, so the password or token is not sent in the clear. With
        // "smtps" TLS is there from the first byte.
        if (!target.implicit_tls)
            curl_easy_setopt(c, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
        // The value 2 demands that the certificate names the host being connected to.
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
        if (trust_file)
            curl_easy_setopt(c, CURLOPT_CAINFO, trust_file->c_str());
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, static_cast<long>(timeouts.connect.count()));
        // Limits the wait for each server reply, not the whole transfer, so a large message on a
        // slow line is not cut off for its total time.
        curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT,
                         static_cast<long>(timeouts.response.count()));
        curl_easy_setopt(c, CURLOPT_USERNAME, username.c_str());
        if (bearer) {
            curl_easy_setopt(c, CURLOPT_XOAUTH2_BEARER, secret.c_str());
            // Holds curl to this one mechanism, as it could otherwise pick another one that also
            // takes a bearer token.
            curl_easy_setopt(c, CURLOPT_LOGIN_OPTIONS, "AUTH=XOAUTH2");
        } else {
            curl_easy_setopt(c, CURLOPT_PASSWORD, secret.c_str());
        }
        if (auto mapped = test_env::connect_to(target.port)) {
            // The empty host before the first colon matches any host, so only the port decides.
            // The certificate is still checked against the host in the URL.
            append(connect_to, fmt::format(":{}:{}", target.port, *mapped));
            curl_easy_setopt(c, CURLOPT_CONNECT_TO, connect_to.get());
        }
        curl_easy_setopt(c, CURLOPT_ERRORBUFFER, detail.data());
        curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, &Transport::on_debug);
        curl_easy_setopt(c, CURLOPT_DEBUGDATA, this);
        // curl calls the debug function only in verbose mode, so without this line last_reply
        // would stay empty, and with it the server's reason in error texts and the hang-up check.
        curl_easy_setopt(c, CURLOPT_VERBOSE, 1L);
        curl_easy_setopt(c, CURLOPT_CLOSESOCKETFUNCTION, &Transport::on_close);
        curl_easy_setopt(c, CURLOPT_CLOSESOCKETDATA, this);
    }

    // "{curl} ({last reply})": curl alone says "Login denied" where the server said why.
    std::string client_text(CURLcode code) const {
        // curl does not fill the error buffer for each failure. It starts zeroed, so an empty
        // first byte means that the general text for the code has to do.
        std::string text =
            detail[0] != '\0' ? std::string(detail.data()) : curl_easy_strerror(code);
        if (!last_reply.empty())
            text += fmt::format(" ({})", last_reply);
        return text;
    }
};

// The SMTP transport of the credentials, not yet connected. Errors: "SMTP: {}" and the
// Microsoft token's text unchanged.
Result<std::unique_ptr<Transport>> smtp_transport(const ImapCredentials& creds, const SmtpEnv& env,
                                                  SmtpTarget& target) {
    // The target is handed back through the parameter because callers need its port later, when
    // they word a failure.
    BRINDLET_TRY_ASSIGN(target, smtp_target(creds.smtp_host, creds.smtp_port));
    // Lives on the heap so that its address stays the same when the owner is moved: configure()
    // gives curl pointers to the object and its buffer.
    auto transport = std::make_unique<Transport>();
    if (!transport->curl)
        return fail("SMTP: curl_easy_init failed");
    transport->url = target.url;
    transport->username = std::string(text::trim(creds.username));
    transport->trust_file = env.imap.trust_file;
    if (creds.microsoft) {
        // The token call blocks on the runtime, so this runs on a blocking job only.
        assert(on_blocking_job());
        if (!env.imap.tokens.access_token)
            return fail("SMTP: no source of Microsoft tokens", ErrorKind::auth);
        BRINDLET_TRY_ASSIGN(
            transport->secret,
            env.imap.tokens.access_token(creds.microsoft->client_id, creds.microsoft->refresh_key));
        transport->bearer = true;
    } else {
        transport->secret = creds.password;
    }
    // Must come after the fields above are set, bearer included, since it chooses between token
    // and password login.
    transport->configure(target, env.timeouts);
    return transport;
}

// Looks for either marker in curl's text with the server's reply added, so it depends on
// client_text() having appended that reply. Password accounts do not match, whatever the server
// says.
bool tenant_switched_off(const ImapCredentials& creds, std::string_view client_text) {
    return creds.microsoft &&
           (client_text.find("SmtpClientAuthentication") != std::string_view::npos ||
            client_text.find("5.7.139") != std::string_view::npos);
}

// The connection stage a failed transfer stopped at, as IMAP names them; none once the SMTP
// dialogue was under way.
std::optional<ConnectStage> failed_stage(const Transport& t, CURLcode code) {
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
        return ConnectStage::resolve;
    case CURLE_COULDNT_CONNECT:
        return ConnectStage::connect;
    case CURLE_OPERATION_TIMEDOUT: {
        curl_off_t connected = 0;
        // The time stays 0 until the TCP connection stands. A time-out with 0 is thus a connect
        // failure, while one at, say, 35000 microseconds happened later and gets no stage.
        curl_easy_getinfo(t.curl.get(), CURLINFO_CONNECT_TIME_T, &connected);
        return connected == 0 ? std::optional(ConnectStage::connect) : std::nullopt;
    }
    // A server that hangs up at once can surface as any of these codes, depending on what curl was
    // doing. The flag set by on_close sorts that case out as a connect failure. Otherwise only the
    // TLS code has a stage, and the rest fall back to curl's own text.
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_WEIRD_SERVER_REPLY:
        if (t.hung_up)
            return ConnectStage::connect;
        return code == CURLE_SSL_CONNECT_ERROR ? std::optional(ConnectStage::tls) : std::nullopt;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_USE_SSL_FAILED:
        return ConnectStage::tls;
    case CURLE_LOGIN_DENIED:
        return ConnectStage::login;
    default:
        return std::nullopt;
    }
}

// The user-facing text of a failed transfer: the tenant's switch-off, the stage texts shared
// with IMAP, else `other` ("SMTP klaida: {}" or "SMTP: {}") with the client's text.
std::string failure_text(const ImapCredentials& creds, const Transport& t, const SmtpTarget& target,
                         CURLcode code, std::string_view other) {
    const std::string client = t.client_text(code);
    // Comes before the stages because a refusal reported as a denied login would otherwise get the
    // general login text and lose the hint for the administrator.
    if (tenant_switched_off(creds, client))
        return smtp_error_text(creds, client);
    const auto stage = failed_stage(t, code);
    if (!stage)
        return fmt::format("{}{}", other, client);
    std::string detail = client;
    long os_error = 0;
    curl_easy_getinfo(t.curl.get(), CURLINFO_OS_ERRNO, &os_error);
    // The system's error, such as "Connection refused", says more than curl's text here. Other
    // failures at the connect stage count as a hang-up, except a time-out, which keeps curl's
    // words.
    if (code == CURLE_COULDNT_CONNECT && os_error > 0)
        detail = std::strerror(static_cast<int>(os_error));
    else if (*stage == ConnectStage::connect && code != CURLE_OPERATION_TIMEDOUT)
        detail = std::string(kHungUp);
    return connect_error(*stage, text::trim(creds.smtp_host), target.port, detail).text;
}

// State of one upload, passed to curl as a bare pointer. It holds only a view of the bytes and a
// reference to the hook, so both must outlive the transfer.
struct Upload {
    std::string_view data;
    const std::function<bool()>& on_body;
    std::size_t sent = 0;
    bool started = false;

    // curl asks for the first bytes only once the server has answered DATA.
    static std::size_t read(char* buffer, std::size_t size, std::size_t count, void* self) {
        auto* upload = static_cast<Upload*>(self);
        if (!upload->started) {
            // Set before the hook runs, so the hook is called once even though curl calls read()
            // repeatedly. It also records that the server got as far as asking for the body.
            upload->started = true;
            if (upload->on_body && !upload->on_body())
                return CURL_READFUNC_ABORT;
        }
        // Gives out at most one buffer per call. A 70000-byte message with a 65536-byte buffer
        // goes out as 65536, then 4464, and a further call would return 0, which tells curl that
        // the data has ended.
        const std::size_t n = std::min(size * count, upload->data.size() - upload->sent);
        std::copy_n(upload->data.data() + upload->sent, n, buffer);
        upload->sent += n;
        return n;
    }
};

// The text must not be empty, because SmtpOutcome::ok() judges by the text alone. The code and
// counters keep their defaults, which marks the failure as one from before the exchange.
SmtpOutcome failed_before_exchange(std::string text) {
    SmtpOutcome outcome;
    outcome.text = std::move(text);
    return outcome;
}

// The Message-ID field's value, empty when the header has none.
std::string message_id_of(std::string_view message) {
    std::size_t pos = 0;
    // Stops at the blank line that ends the header, so a Message-ID quoted in the body, as in a
    // forwarded mail, is not picked up.
    while (pos < message.size()) {
        const std::string_view line = line_at(message, pos);
        if (is_blank_line(line))
            break;
        if (starts_field(line, "Message-ID"))
            return std::string(text::trim(line.substr(line.find(':') + 1)));
        pos += line.size();
    }
    return {};
}

Result<bool> holds_message_id(ImapSession& session, const std::string& folder,
                              const std::string& message_id) {
    // Without an ID there is nothing to look for, so the message counts as not there and gets
    // appended.
    if (message_id.empty())
        return false;
    BRINDLET_TRY(session.examine(folder));
    BRINDLET_TRY_ASSIGN(auto uids, session.uid_search_text(message_id));
    return !uids.empty();
}

// With look_first the folder is searched before the append, which guards against a second copy
// when an earlier run may already have filed one. A failed search is returned as an error and
// nothing is appended.
Status file_copy(const ImapCredentials& creds, std::string_view message, db::Db& db,
                 const ImapEnv& env, bool look_first) {
    BRINDLET_TRY_ASSIGN(ImapSession session, ImapSession::connect(creds, env));
    // This first reading is kept unchanged beside the working one, so that save_imap_state() can
    // tell what this run has altered.
    const records::State loaded = load_imap_state(db);
    records::State state = loaded;
    auto folder = folder_for_role(session, state, "sent");
    Status appended = folder ? Status() : Status(folder.failure());
    if (folder) {
        auto there = look_first ? holds_message_id(session, *folder, message_id_of(message))
                                : Result<bool>(false);
        if (!there)
            appended = Status(there.failure());
        else if (!*there)
            appended = session.append(*folder, message, true);
    }
    // Saved even when the append failed, because folder_for_role() may have found or created the
    // folder by then and that is worth keeping. If both steps fail, the append's error is the one
    // returned.
    Status saved = save_imap_state(db, loaded, state);
    session.logout();
    if (!appended)
        return appended;
    return saved;
}

} // namespace

Status file_sent_copy(const ImapCredentials& creds, std::string_view message, db::Db& db,
                      const ImapEnv& env) {
    return file_copy(creds, message, db, env, true);
}

SmtpEnv default_smtp_env() {
    return SmtpEnv{default_imap_env(), SmtpTimeouts{}};
}

std::string envelope_address(std::string_view item) {
    const std::size_t open = item.find('<');
    if (open != std::string_view::npos) {
        const std::size_t close = item.rfind('>');
        if (close != std::string_view::npos && close > open)
            item = item.substr(open + 1, close - open - 1);
    }
    return std::string(text::trim(item));
}

std::string strip_bcc_header(std::string_view message) {
    std::string out;
    out.reserve(message.size());
    std::size_t pos = 0;
    bool skipping = false;
    while (pos < message.size()) {
        const std::string_view line = line_at(message, pos);
        if (is_blank_line(line))
            break;
        const bool continuation = line.front() == ' ' || line.front() == '\t';
        // A folded line belongs to the field above it and shares its fate. Given "To: a", "Bcc:
        // b", a line starting with a tab, and "Subject: d", the second and third are dropped and
        // the fourth ends the skipping.
        if (!continuation)
            skipping = starts_field(line, "Bcc");
        if (!skipping)
            out.append(line);
        pos += line.size();
    }
    // Copies from the blank line on without looking, so a body line that starts with "Bcc:"
    // survives. If there was no blank line, pos is at the end and this adds nothing.
    out.append(message.substr(pos));
    return out;
}

Result<SmtpTarget> smtp_target(std::string_view host, std::uint16_t port) {
    SmtpTarget target;
    // Port 0 stands for the default here and becomes 465. Any other port, 587 for one, gives a
    // plain "smtp" URL, and configure() then insists on STARTTLS.
    target.implicit_tls = port == 465 || port == 0;
    target.port = target.implicit_tls ? 465 : port;
    struct UrlDeleter {
        void operator()(CURLU* url) const { curl_url_cleanup(url); }
    };
    std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
    const std::string name(text::trim(host));
    const std::string port_text = std::to_string(target.port);
    // The URL is put together by curl's own parser, which refuses a malformed host instead of
    // letting it alter other parts of the URL. Each step runs only if the one before succeeded, so
    // rc holds the first error.
    CURLUcode rc = curl_url_set(url.get(), CURLUPART_SCHEME, target.implicit_tls ? "smtps" : "smtp",
                                CURLU_NON_SUPPORT_SCHEME);
    if (rc == CURLUE_OK)
        rc = curl_url_set(url.get(), CURLUPART_HOST,
                          name.find(':') != std::string::npos ? fmt::format("[{}]", name).c_str()
                                                              : name.c_str(),
                          0);
    if (rc == CURLUE_OK)
        rc = curl_url_set(url.get(), CURLUPART_PORT, port_text.c_str(), 0);
    char* text = nullptr;
    if (rc == CURLUE_OK)
        rc = curl_url_get(url.get(), CURLUPART_URL, &text, 0);
    if (rc != CURLUE_OK)
        return fail(fmt::format("SMTP: {} ({})", curl_url_strerror(rc), name));
    target.url = text;
    // curl allocated this text, so it has to be released with curl_free once it is copied.
    curl_free(text);
    return target;
}

std::string smtp_error_text(const ImapCredentials& creds, std::string_view client_text) {
    if (tenant_switched_off(creds, client_text))
        return fmt::format(
            "Organizacija išjungusi siuntimą per SMTP šiai dėžutei – administratorius "
            "turi įjungti „Authenticated SMTP“ (Microsoft 365 admin → naudotojas → "
            "Mail → Manage email apps). ({})",
            client_text);
    return fmt::format("SMTP klaida: {}", client_text);
}

// Looks for the words anywhere in the host, in any case, so "SMTP.Office365.com" matches. A match
// means that no copy is filed from here, so a word added to the list stops filing for each host
// that contains it.
bool smtp_host_files_sent(std::string_view smtp_host) {
    const std::string host = text::ascii_lower(smtp_host);
    for (std::string_view word : {"gmail", "office365", "outlook"})
        if (host.find(word) != std::string::npos)
            return true;
    return false;
}

// Takes the time and the random number as arguments, so the same input gives the same lines under
// one time zone.
std::vector<std::string> outgoing_header_lines(const ImapCredentials& creds,
                                               std::chrono::system_clock::time_point now,
                                               std::uint64_t random) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    ParsedDate date;
    // tm_gmtoff is in seconds east of UTC, so a zone two hours ahead has 7200 and gives 120
    // minutes. The year and month below are shifted too, as tm counts years from 1900 and months
    // from 0.
    date.offset_minutes = static_cast<int>(local.tm_gmtoff / 60);
    date.year = local.tm_year + 1900;
    date.month = local.tm_mon + 1;
    date.day = local.tm_mday;
    date.hour = local.tm_hour;
    date.minute = local.tm_min;
    date.second = local.tm_sec;
    // tm counts Sunday as 0, while the date type gets 7 for it and 1 for Monday.
    date.weekday = local.tm_wday == 0 ? 7 : local.tm_wday;
    const std::size_t at = creds.email.rfind('@');
    const std::string domain = at == std::string::npos ? "localhost" : creds.email.substr(at + 1);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    // The time in milliseconds and the random number in hex together make the ID distinct: 255
    // appears as "ff". Without an "@" in the account's address the domain is "localhost".
    return {fmt::format("From: {}", gmail::format_address(creds.user_name, creds.email)),
            fmt::format("Date: {}", format_date_header(date)),
            fmt::format("Message-ID: <{}.{:x}@{}>", ms, random, domain)};
}

std::vector<std::string> outgoing_header_lines(const ImapCredentials& creds) {
    // Each thread has its own generator, so no lock is needed. It is seeded once per thread from
    // two draws of the random device, joined into 64 bits.
    thread_local std::mt19937_64 generator{[] {
        std::random_device device;
        return (std::uint64_t{device()} << 32) | device();
    }()};
    return outgoing_header_lines(creds, std::chrono::system_clock::now(), generator());
}

SmtpOutcome smtp_send_and_file(const ImapCredentials& creds, std::string_view to,
                               std::string_view others, std::string_view message, db::Db& db,
                               const SmtpEnv& env, const SmtpHooks& hooks) {
    platform::ignore_sigpipe();
    // Checked before the transport is built, so a mistyped address costs neither a token request
    // nor a connection.
    auto envelope = build_envelope(creds, to, others);
    if (!envelope)
        return failed_before_exchange(envelope.error());
    SmtpTarget target;
    auto transport = smtp_transport(creds, env, target);
    if (!transport)
        return failed_before_exchange(transport.error());
    Transport& t = **transport;
    CURL* c = t.curl.get();

    const std::string mail_from = fmt::format("<{}>", envelope->sender);
    Slist rcpt;
    for (const std::string& recipient : envelope->recipients)
        append(rcpt, fmt::format("<{}>", recipient));
    // Two versions of the mail exist from here on: this one, without Bcc, goes to the recipients,
    // while the message as given is what gets filed. The upload only views this string, so it must
    // stay unchanged during the transfer.
    const std::string wire = strip_bcc_header(message);
    Upload upload{wire, hooks.on_body};
    curl_easy_setopt(c, CURLOPT_MAIL_FROM, mail_from.c_str());
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, rcpt.get());
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(c, CURLOPT_READFUNCTION, &Upload::read);
    curl_easy_setopt(c, CURLOPT_READDATA, &upload);
    curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(wire.size()));

    SmtpOutcome outcome;
    test_env::kill_point("connecting");
    outcome.curl = curl_easy_perform(c);
    // The reply code and byte counts are read whether or not the transfer worked, since a caller
    // needs them most after a failure, to judge whether a retry could deliver the mail twice.
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &outcome.reply);
    curl_off_t written = 0;
    curl_easy_getinfo(c, CURLINFO_SIZE_UPLOAD_T, &written);
    outcome.written = written;
    // The started flag matters for an empty message, where 0 of 0 bytes are sent even if the
    // server never asked for the body.
    outcome.whole = upload.sent == wire.size() && upload.started;
    if (outcome.curl != CURLE_OK) {
        outcome.text = failure_text(creds, t, target, outcome.curl, "SMTP klaida: ");
        return outcome;
    }
    transport->reset(); // the SMTP connection is done with before the IMAP one opens
    // From here on t and c point at a destroyed transport and must not be used. All that was
    // needed from them is already in the outcome.
    const bool files_itself = smtp_host_files_sent(creds.smtp_host);
    // Runs before the filing so that the caller can note the accepted mail first. If the program
    // dies in between, the copy can be made up for later with file_sent_copy().
    if (hooks.on_accepted)
        hooks.on_accepted(files_itself ? std::string_view() : message);
    if (!files_itself) {
        // A failure here is only logged: the mail is already out, and reporting an error could
        // lead to a second sending. No search is made first, as this message has only just been
        // accepted.
        if (auto filed = file_copy(creds, message, db, env.imap, false); !filed)
            applog::log_line("WARN", fmt::format("Išsiųsto laiško kopija neįdėta į Sent ({}): {}",
                                                 creds.email, filed.error()));
    }
    return outcome;
}

SmtpOutcome send_imap_message(Runtime& runtime, ImapCredentials creds, std::string to,
                              std::string others, std::string message, db::DbHandle db,
                              SmtpHooks hooks, SmtpEnv env) {
    // Capturing by reference works because the call waits for the job, so the parameters outlive
    // it.
    return run_blocking(
        runtime, [&] { return smtp_send_and_file(creds, to, others, message, *db, env, hooks); });
}

Status smtp_probe(const ImapCredentials& creds, const SmtpEnv& env) {
    platform::ignore_sigpipe();
    SmtpTarget target;
    BRINDLET_TRY_ASSIGN(auto transport, smtp_transport(creds, env, target));
    // Makes curl stop after connecting, securing and logging in, so no envelope or message is
    // sent.
    curl_easy_setopt(transport->curl.get(), CURLOPT_CONNECT_ONLY, 1L);
    const CURLcode code = curl_easy_perform(transport->curl.get());
    // The error kind is taken from curl's code alone: a denied login is auth, a time-out is
    // timeout, and the rest count as network.
    if (code != CURLE_OK)
        return fail(failure_text(creds, *transport, target, code, "SMTP: "),
                    code == CURLE_LOGIN_DENIED         ? ErrorKind::auth
                    : code == CURLE_OPERATION_TIMEDOUT ? ErrorKind::timeout
                                                       : ErrorKind::network);
    return {};
}

Status imap_smtp_probe(const ImapCredentials& creds, const SmtpEnv& env) {
    // A failed IMAP login ends the probe here, so SMTP is tried only for accounts whose IMAP side
    // works.
    BRINDLET_TRY(imap_probe(creds, env.imap));
    if (creds.microsoft)
        return {};
    return smtp_probe(creds, env);
}

Status probe_imap_account(Runtime& runtime, const ImapCredentials& creds) {
    return run_blocking(runtime, [copy = creds] { return imap_smtp_probe(copy); });
}

} // namespace brindlet::imap_acc
