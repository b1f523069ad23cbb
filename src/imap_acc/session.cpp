/*
 * Keeps one blocking IMAP connection on top of libetpan and turns the library's codes and lists
 * into the client's own results. connect resolves the host, opens the socket, sets up TLS, checks
 * the certificate chain and logs in; the other methods work on the session it returns. Logins,
 * fetches and searches by text or header are written by hand through Impl, which shares the
 * library's stream, tag counter and line buffer; the other commands are library calls. Fetches may
 * be pipelined: sends queue up and receives take them oldest first. An error of kind status stands
 * for a refusal by the server.
 */
#include "imap_acc/session.h"

#include "imap_acc/connect_error.h"
#include "imap_acc/tls_verify.h"
#include "ms_auth/xoauth2.h"
#include "platform/process.h"
#include "util/base64.h"
#include "util/bounded_gather.h"
#include "util/test_env.h"
#include "util/text.h"
#include "util/trust.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <fmt/format.h>
#include <libetpan/libetpan.h>
#include <netdb.h>
#include <poll.h>
#include <sys/time.h>
#include <unistd.h>

namespace brindlet::imap_acc {

// Both logins and the STARTTLS path cut this prefix off again by its byte length before they wrap
// the text in another message, so a change here has to be made there too.
Error imap_error(std::string text, ErrorKind kind) {
    return fail(fmt::format("IMAP klaida: {}", text), kind);
}

namespace {

constexpr std::size_t kStreamBuffer = 8192;

const char* code_description(int r) {
    switch (r) {
    case MAILIMAP_ERROR_STREAM:
        return "connection lost or timed out";
    case MAILIMAP_ERROR_PARSE:
        return "unreadable server answer";
    case MAILIMAP_ERROR_CONNECTION_REFUSED:
        return "connection refused";
    case MAILIMAP_ERROR_MEMORY:
        return "out of memory";
    case MAILIMAP_ERROR_FATAL:
        return "server closed the session";
    case MAILIMAP_ERROR_PROTOCOL:
        return "protocol error";
    case MAILIMAP_ERROR_DONT_ACCEPT_CONNECTION:
        return "server does not accept the connection";
    case MAILIMAP_ERROR_BAD_STATE:
        return "command not allowed in this state";
    case MAILIMAP_ERROR_SSL:
        return "TLS failure";
    case MAILIMAP_ERROR_INVAL:
        return "invalid argument";
    case MAILIMAP_ERROR_EXTENSION:
        return "extension not supported";
    default:
        return nullptr;
    }
}

bool io_code(int r) {
    return r == MAILIMAP_ERROR_STREAM || r == MAILIMAP_ERROR_PARSE || r == MAILIMAP_ERROR_FATAL ||
           r == MAILIMAP_ERROR_PROTOCOL || r == MAILIMAP_ERROR_CONNECTION_REFUSED ||
           r == MAILIMAP_ERROR_SSL;
}

// Reads errno as the failed call left it, so it has to run before anything else that may set
// errno. A socket read that runs into SO_RCVTIMEO fails with EAGAIN, which is why that value means
// a time-out here.
ErrorKind io_kind() {
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == ETIMEDOUT ? ErrorKind::timeout
                                                                         : ErrorKind::network;
}

// The client's text of a failed libetpan call: the server's words for a NO or BAD, else the
// code's description (imap_response may be left over from an earlier command then).
Error call_error(mailimap* imap, int r) {
    // Extension commands (UID EXPUNGE among them) report a NO or BAD as a protocol error; the
    // server's words are there only then, since every call starts with them cleared.
    if (r == MAILIMAP_ERROR_PROTOCOL && imap->imap_response != nullptr)
        return imap_error(*imap->imap_response ? imap->imap_response : "command refused",
                          ErrorKind::status);
    if (const char* description = code_description(r)) {
        ErrorKind kind = io_code(r) ? io_kind() : ErrorKind::other;
        return imap_error(description, kind);
    }
    const char* said = imap->imap_response;
    return imap_error(said && *said ? said : "command refused", ErrorKind::status);
}

// Decides between a quoted string and a literal. CR, LF and NUL fail the test, so they cannot end
// up inside a quoted string and break the command line. Empty text passes and is written as two
// quotes.
bool printable_ascii(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7e)
            return false;
    return true;
}

std::string imap_quoted(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

std::string trimmed_line(const char* line) {
    std::string_view view(line ? line : "");
    while (!view.empty() && (view.back() == '\n' || view.back() == '\r'))
        view.remove_suffix(1);
    return std::string(view);
}

std::string flag_name(const mailimap_flag* flag) {
    switch (flag->fl_type) {
    case MAILIMAP_FLAG_ANSWERED:
        return "\\Answered";
    case MAILIMAP_FLAG_FLAGGED:
        return "\\Flagged";
    case MAILIMAP_FLAG_DELETED:
        return "\\Deleted";
    case MAILIMAP_FLAG_SEEN:
        return "\\Seen";
    case MAILIMAP_FLAG_DRAFT:
        return "\\Draft";
    case MAILIMAP_FLAG_KEYWORD:
        return flag->fl_data.fl_keyword ? flag->fl_data.fl_keyword : "";
    case MAILIMAP_FLAG_EXTENSION:
        return std::string("\\") + (flag->fl_data.fl_extension ? flag->fl_data.fl_extension : "");
    default:
        return {};
    }
}

// Covers five system flags, compared without regard to case. Keywords give null, which
// uid_store_flag reports as an error before it builds anything.
mailimap_flag* new_flag(std::string_view name) {
    if (text::iequals_ascii(name, "\\Seen"))
        return mailimap_flag_new_seen();
    if (text::iequals_ascii(name, "\\Flagged"))
        return mailimap_flag_new_flagged();
    if (text::iequals_ascii(name, "\\Deleted"))
        return mailimap_flag_new_deleted();
    if (text::iequals_ascii(name, "\\Answered"))
        return mailimap_flag_new_answered();
    if (text::iequals_ascii(name, "\\Draft"))
        return mailimap_flag_new_draft();
    return nullptr;
}

// Days since 1970-01-01 in the Gregorian calendar, computed in 400-year eras of 146097 days. Years
// are taken to start in March, so a leap day falls at the end of one. For 1970-01-01 y becomes
// 1969, era 4, yoe 369, doy 306 and doe 135080, and 584388 + 135080 - 719468 is 0.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// dt_zone is the written ±HHMM as a number: -0330 arrives as -330.
std::int64_t internal_date_ms(const mailimap_date_time* dt) {
    if (dt == nullptr || dt->dt_month < 1 || dt->dt_month > 12)
        return 0;
    const int zone = dt->dt_zone < 0 ? -dt->dt_zone : dt->dt_zone;
    // Hours and minutes are split from the decimal digits: 330 gives 3 * 60 + 30 = 210 minutes.
    // The sign is applied afterwards, so -0330 adds 12600 seconds to the written time and +0200
    // takes off 7200, which gives UTC.
    const std::int64_t offset_min = (zone / 100) * 60 + zone % 100;
    const std::int64_t days = days_from_civil(dt->dt_year, static_cast<unsigned>(dt->dt_month),
                                              static_cast<unsigned>(dt->dt_day));
    std::int64_t seconds = days * 86400 + dt->dt_hour * 3600 + dt->dt_min * 60 + dt->dt_sec;
    seconds -= (dt->dt_zone < 0 ? -offset_min : offset_min) * 60;
    return seconds * 1000;
}

// Collects one message's attributes in whatever order the server sent them; an absent one leaves
// its field at the default. Everything is copied, so the result outlives the library's list, and
// the body is taken by length, so NUL bytes survive. A header fetch also lands in `body`, because
// the library reports it as a body section too.
FetchedMessage fetched_from(const mailimap_msg_att* att) {
    FetchedMessage out;
    for (clistiter* it = clist_begin(att->att_list); it != nullptr; it = clist_next(it)) {
        auto* item = static_cast<mailimap_msg_att_item*>(clist_content(it));
        if (item->att_type == MAILIMAP_MSG_ATT_ITEM_DYNAMIC) {
            if (item->att_data.att_dyn == nullptr || item->att_data.att_dyn->att_list == nullptr)
                continue;
            for (clistiter* f = clist_begin(item->att_data.att_dyn->att_list); f != nullptr;
                 f = clist_next(f)) {
                auto* fetch = static_cast<mailimap_flag_fetch*>(clist_content(f));
                if (fetch->fl_type == MAILIMAP_FLAG_FETCH_RECENT)
                    out.flags.emplace_back("\\Recent");
                else if (fetch->fl_flag != nullptr)
                    out.flags.push_back(flag_name(fetch->fl_flag));
            }
        } else if (item->att_type == MAILIMAP_MSG_ATT_ITEM_STATIC) {
            const mailimap_msg_att_static* st = item->att_data.att_static;
            if (st == nullptr)
                continue;
            if (st->att_type == MAILIMAP_MSG_ATT_UID)
                out.uid = st->att_data.att_uid;
            else if (st->att_type == MAILIMAP_MSG_ATT_INTERNALDATE)
                out.internal_date_ms = internal_date_ms(st->att_data.att_internal_date);
            else if (st->att_type == MAILIMAP_MSG_ATT_BODY_SECTION &&
                     st->att_data.att_body_section != nullptr &&
                     st->att_data.att_body_section->sec_body_part != nullptr)
                out.body = std::string(st->att_data.att_body_section->sec_body_part,
                                       st->att_data.att_body_section->sec_length);
        }
    }
    return out;
}

struct SetFree {
    void operator()(mailimap_set* s) const { mailimap_set_free(s); }
};
using SetPtr = std::unique_ptr<mailimap_set, SetFree>;

SetPtr uid_set(const std::vector<std::uint32_t>& uids) {
    SetPtr set(mailimap_set_new_empty());
    for (auto uid : uids)
        mailimap_set_add_single(set.get(), uid);
    return set;
}

// Each form asks for the UID, because distribute needs it to match an answer to its command. PEEK
// keeps the server from setting \Seen as a side effect. The last return is for a value outside the
// enum.
std::string_view fetch_items_text(FetchItems items) {
    switch (items) {
    case FetchItems::uids:
        return "(UID)";
    case FetchItems::flags:
        return "(UID FLAGS)";
    case FetchItems::full:
        return "(UID FLAGS INTERNALDATE BODY.PEEK[])";
    case FetchItems::body:
        return "(UID BODY.PEEK[])";
    case FetchItems::header:
        return "(UID BODY.PEEK[HEADER])";
    }
    return "(UID)";
}

// The socket starts non-blocking so that poll can bound the connect; a blocking one would wait as
// long as the system decides. On success the caller owns the descriptor, back in blocking mode,
// where the socket time-outs set later take effect. On failure nothing is left open.
Result<int> connect_socket(const ResolvedAddress& target, std::chrono::seconds limit,
                           const std::string& host, int port) {
    auto refused = [&](int err) {
        return connect_error(ConnectStage::connect, host, port, std::strerror(err),
                             err == ETIMEDOUT ? ErrorKind::timeout : ErrorKind::network);
    };
    int fd = ::socket(target.address.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return refused(errno);
    int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&target.address), target.length);
    if (rc != 0 && errno != EINPROGRESS) {
        int err = errno;
        ::close(fd);
        return refused(err);
    }
    if (rc != 0) {
        pollfd pfd{fd, POLLOUT, 0};
        int n = 0;
        do
            n = ::poll(&pfd, 1, static_cast<int>(limit.count() * 1000));
        while (n < 0 && errno == EINTR);
        // Stands when poll returns 0, that is when the limit ran out. A writable socket means just
        // that the attempt has ended; SO_ERROR tells how, with 0 for an established connection.
        int err = ETIMEDOUT;
        if (n > 0) {
            socklen_t len = sizeof err;
            if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0)
                err = errno;
        } else if (n < 0) {
            err = errno;
        }
        if (err != 0) {
            ::close(fd);
            return refused(err);
        }
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

void set_socket_timeouts(int fd, const ImapTimeouts& timeouts) {
    // Failures leave the system defaults; the stream's own time-out still applies.
    timeval read{static_cast<time_t>(timeouts.read.count()), 0};
    timeval write{static_cast<time_t>(timeouts.write.count()), 0};
    (void)::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &read, sizeof read);
    (void)::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &write, sizeof write);
}

void set_server_name(mailstream_ssl_context* context, void* data) {
    mailstream_ssl_set_server_name(context, static_cast<char*>(data));
}

// Copies the certificates as DER bytes before the chain is freed. No chain gives an empty list, so
// that case is left for verify_server_chain to decide.
std::vector<std::string> certificate_chain(mailstream* stream) {
    std::vector<std::string> out;
    carray* chain = mailstream_get_certificate_chain(stream);
    if (chain == nullptr)
        return out;
    for (unsigned i = 0; i < carray_count(chain); ++i) {
        auto* der = static_cast<MMAPString*>(carray_get(chain, i));
        out.emplace_back(der->str, der->len);
    }
    mailstream_certificate_chain_free(chain);
    return out;
}

} // namespace

// A UID FETCH sent and not yet completed, with the answers that named one of its UIDs.
struct PendingFetch {
    int tag = 0;
    std::vector<std::uint32_t> uids; // sorted; empty: "first:*", which takes any answer
    std::vector<FetchedMessage> answers;
    // Set once its tagged line is read, which may be before an older command's.
    bool completed = false;
    std::optional<Error> refusal;
};

// Holds what the library and the hand-written commands share. It sits behind a unique_ptr, so its
// address stays the same when the ImapSession is moved; the logger needs that, because connect
// hands this address to the library as context.
struct ImapSession::Impl {
    mailimap* imap = nullptr;
    time_t read_timeout = 90;
    std::deque<PendingFetch> fetches; // sent, oldest first
    CommandLog log;
    std::vector<std::string> secrets; // replaced in the log by content

    Impl() : imap(mailimap_new(0, nullptr)) {}
    ~Impl() {
        if (imap != nullptr)
            mailimap_free(imap);
    }
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    mailstream* stream() const { return imap->imap_stream; }

    // Static, because the library takes a plain function pointer; `context` is the Impl. Sent and
    // received data pass, other event types are dropped. Data the library marks as private passes
    // too, so hiding secrets rests on the replacement below.
    static void logger(mailimap* /*imap*/, int type, const char* data, std::size_t size,
                       void* context) {
        auto* self = static_cast<Impl*>(context);
        const bool sent =
            type == MAILSTREAM_LOG_TYPE_DATA_SENT || type == MAILSTREAM_LOG_TYPE_DATA_SENT_PRIVATE;
        if (!sent && type != MAILSTREAM_LOG_TYPE_DATA_RECEIVED)
            return;
        std::string text(data, size);
        for (const auto& secret : self->secrets) {
            if (secret.empty())
                continue;
            // The search goes on behind the three asterisks just put in, so a secret made of
            // asterisks is not found in them again and the loop ends. An empty secret is skipped
            // above because it would match at every position.
            for (auto at = text.find(secret); at != std::string::npos;
                 at = text.find(secret, at + 3))
                text.replace(at, secret.size(), "***");
        }
        self->log(sent ? "C" : "S", text);
    }

    // Has to be called before the secret is first written. The quoted form is kept as well: a
    // password p"w travels as "p\"w", in which the plain text does not occur.
    void keep_secret(const std::string& secret) {
        secrets.push_back(secret);
        secrets.push_back(imap_quoted(secret));
    }

    // Bytes may stay in the stream's buffer until flush, so a command has to be flushed before its
    // answer is read, or both sides would wait.
    Status write(std::string_view bytes) {
        if (mailstream_write(stream(), bytes.data(), bytes.size()) < 0)
            return imap_error("connection lost or timed out", io_kind());
        return {};
    }
    Status flush() {
        if (mailstream_flush(stream()) < 0)
            return imap_error("connection lost or timed out", io_kind());
        return {};
    }
    // The returned copy is for looking at. The library's buffer holds the line too, and
    // parse_completion starts from there, so the line must not be read past first.
    Result<std::string> read_line() {
        const char* line = mailimap_read_line(imap);
        if (line == nullptr)
            return imap_error("connection lost or timed out", io_kind());
        return std::string(line);
    }

    // A quoted string, or a literal when the text is not plain ASCII: libetpan would put
    // 8-bit bytes into a quoted string.
    Status write_astring(std::string_view value) {
        if (printable_ascii(value))
            return write(imap_quoted(value));
        // The count is in bytes, not letters: "ąž" is announced as {4}. The flush is needed
        // because the server has to answer "+" before the literal may follow.
        BRINDLET_TRY(write(fmt::format("{{{}}}\r\n", value.size())));
        BRINDLET_TRY(flush());
        BRINDLET_TRY_ASSIGN(auto line, read_line());
        // Any other line is the answer to the whole command and is parsed as one. Even an OK is
        // turned into an error, because the rest of the command was not sent.
        if (line.empty() || line.front() != '+') {
            auto done = parse_completion();
            return done.ok() ? imap_error("literal refused", ErrorKind::status) : done;
        }
        return write(value);
    }

    // The tagged completion of the command just sent; the line is already buffered.
    Status parse_completion() {
        mailimap_response* response = nullptr;
        int r = mailimap_parse_response(imap, &response);
        if (r != MAILIMAP_NO_ERROR)
            return call_error(imap, r);
        Status outcome;
        const mailimap_response_done* done = response->rsp_resp_done;
        // An answer that ends without a tagged line is a BYE: the server is closing, so the kind
        // is network and not status.
        if (done->rsp_type != MAILIMAP_RESP_DONE_TYPE_TAGGED) {
            const mailimap_resp_text* said = done->rsp_data.rsp_fatal->rsp_bye->rsp_text;
            outcome =
                imap_error(said && said->rsp_text ? said->rsp_text : "server closed the session",
                           ErrorKind::network);
        } else {
            const mailimap_resp_cond_state* state = done->rsp_data.rsp_tagged->rsp_cond_state;
            if (state->rsp_type != MAILIMAP_RESP_COND_STATE_OK) {
                const char* said = state->rsp_text ? state->rsp_text->rsp_text : nullptr;
                outcome = imap_error(said && *said ? said : "command refused", ErrorKind::status);
            }
        }
        // Freed last, because the texts used above point into the response until imap_error has
        // copied them.
        mailimap_response_free(response);
        return outcome;
    }
    // Common end of a hand-written command: read_line puts the first line of the answer into the
    // buffer, where parse_completion picks it up.
    Status finish_command() {
        BRINDLET_TRY(flush());
        BRINDLET_TRY(read_line());
        return parse_completion();
    }
};

namespace {

// Written by hand: libetpan's LOGIN sends 8-bit bytes inside quoted strings.
Status login_password(ImapSession::Impl& s, const ImapCredentials& creds) {
    if (int r = mailimap_send_current_tag(s.imap); r != MAILIMAP_NO_ERROR)
        return call_error(s.imap, r);
    BRINDLET_TRY(s.write("LOGIN "));
    BRINDLET_TRY(s.write_astring(creds.username));
    BRINDLET_TRY(s.write(" "));
    BRINDLET_TRY(s.write_astring(creds.password));
    BRINDLET_TRY(s.write("\r\n"));
    auto done = s.finish_command();
    // A refusal is retold as a login failure, without the prefix from imap_error. Other kinds,
    // such as a connection lost halfway, pass unchanged, so they do not read as a wrong password.
    if (!done && done.failure().kind == ErrorKind::status)
        return connect_error(ConnectStage::login, {}, 0,
                             done.error().substr(std::strlen("IMAP klaida: ")));
    return done;
}

// The continuation form, not SASL-IR; an error challenge is answered with an empty line.
Status login_xoauth2(ImapSession::Impl& s, const ImapCredentials& creds, const ImapEnv& env) {
    assert(on_blocking_job());
    const MicrosoftLogin& ms = *creds.microsoft;
    if (!env.tokens.access_token)
        return imap_error("no source of Microsoft tokens", ErrorKind::auth);
    BRINDLET_TRY_ASSIGN(std::string token, env.tokens.access_token(ms.client_id, ms.refresh_key));
    const std::string response = base64::encode(ms_auth::xoauth2_string(creds.username, token));
    // Both forms are registered before the command starts, so the log callback already knows them
    // when the response passes through it.
    s.keep_secret(token);
    s.keep_secret(response);
    if (int r = mailimap_send_current_tag(s.imap); r != MAILIMAP_NO_ERROR)
        return call_error(s.imap, r);
    BRINDLET_TRY(s.write("AUTHENTICATE XOAUTH2\r\n"));
    BRINDLET_TRY(s.flush());
    BRINDLET_TRY_ASSIGN(std::string line, s.read_line());
    Status done;
    if (line.empty() || line.front() != '+') {
        done = s.parse_completion();
    } else {
        BRINDLET_TRY(s.write(response + "\r\n"));
        BRINDLET_TRY(s.flush());
        BRINDLET_TRY_ASSIGN(line, s.read_line());
        // A second "+" carries error details. The server sends its tagged NO after the empty
        // reply, so one more line has to be read before parse_completion can see the completion.
        if (!line.empty() && line.front() == '+') {
            BRINDLET_TRY(s.write("\r\n"));
            BRINDLET_TRY(s.flush());
            BRINDLET_TRY(s.read_line());
        }
        done = s.parse_completion();
    }
    // A refusal drops the cached token, so that it is not offered again from there; a time-out or
    // a lost connection says nothing about the token and leaves it.
    if (!done && done.failure().kind == ErrorKind::status) {
        if (env.tokens.drop_cached)
            env.tokens.drop_cached(ms.refresh_key);
        return fail(fmt::format("Microsoft nepriėmė prisijungimo. Jei tai darbo paskyra – gali "
                                "būti, kad administratorius išjungęs IMAP. ({})",
                                done.error().substr(std::strlen("IMAP klaida: "))),
                    ErrorKind::auth);
    }
    return done;
}

} // namespace

// Defined here, with the moves and the destructor, because unique_ptr needs the complete Impl to
// delete it.
ImapSession::ImapSession(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ImapSession::ImapSession(ImapSession&& other) noexcept = default;
ImapSession& ImapSession::operator=(ImapSession&& other) noexcept = default;
ImapSession::~ImapSession() = default;

Result<std::vector<ResolvedAddress>> system_resolve(const std::string& host, int port) {
    std::string name = host;
    std::string service = std::to_string(port);
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_ADDRCONFIG;
    // A test mapping replaces host and port: "name:2143" sets both, and a value without a colon
    // keeps the original port. The numeric flags make getaddrinfo fail on a host name instead of
    // asking DNS.
    if (auto mapped = test_env::connect_to(port)) {
        auto colon = mapped->rfind(':');
        name = mapped->substr(0, colon);
        service = colon == std::string::npos ? service : mapped->substr(colon + 1);
        hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    }
    addrinfo* found = nullptr;
    int rc = ::getaddrinfo(name.c_str(), service.c_str(), &hints, &found);
    if (rc != 0)
        return fail(rc == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(rc));
    std::vector<ResolvedAddress> out;
    for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
        ResolvedAddress one;
        std::memcpy(&one.address, a->ai_addr, a->ai_addrlen);
        one.length = a->ai_addrlen;
        out.push_back(one);
    }
    ::freeaddrinfo(found);
    return out;
}

ImapEnv default_imap_env() {
    ImapEnv env;
    if (const MsTokenProvider* provider = ms_token_provider_slot().get())
        env.tokens = *provider;
    env.resolve = system_resolve;
    env.trust_file = trust::ca_file();
    return env;
}

// Port 143 starts in plain text and switches to TLS with STARTTLS; any other port speaks TLS from
// the first byte, and port 0 stands for 993. On both paths the certificate chain is checked before
// the login sends a password or token, and that order must stay.
Result<ImapSession> ImapSession::connect(const ImapCredentials& creds, const ImapEnv& env) {
    // Without this a write to a connection the server has closed could end the process with
    // SIGPIPE instead of returning an error.
    platform::ignore_sigpipe();
    const std::string& host = creds.imap_host;
    const int port = creds.imap_port == 0 ? 993 : creds.imap_port;
    auto resolved = env.resolve ? env.resolve(host, port) : system_resolve(host, port);
    if (!resolved)
        return connect_error(ConnectStage::resolve, host, port, resolved.error());
    if (resolved->empty())
        return connect_error(ConnectStage::resolve, host, port, {});
    // Only the first address: a dead first address fails after the connect time-out.
    BRINDLET_TRY_ASSIGN(int fd,
                        connect_socket(resolved->front(), env.timeouts.connect, host, port));
    set_socket_timeouts(fd, env.timeouts);

    auto impl = std::make_unique<Impl>();
    mailimap* imap = impl->imap;
    mailimap_set_timeout(imap, static_cast<time_t>(env.timeouts.read.count()));
    // The password is registered before the logger is installed, so the callback knows it from its
    // first line on.
    if (env.log) {
        impl->log = env.log;
        if (!creds.password.empty())
            impl->keep_secret(creds.password);
        mailimap_set_logger(imap, &Impl::logger, impl.get());
    }
    // A copy, because the callback takes a non-const pointer. It has to live until the handshake
    // is over.
    std::string server_name = host;
    auto tls_error = [&](std::string_view reason) {
        return connect_error(ConnectStage::tls, host, port, reason);
    };
    const auto read_timeout = static_cast<time_t>(env.timeouts.read.count());
    impl->read_timeout = read_timeout;

    if (port == 143) {
        mailstream_low* low = mailstream_low_socket_open(fd);
        if (low == nullptr) {
            ::close(fd);
            return imap_error("out of memory", ErrorKind::other);
        }
        mailstream_low_set_timeout(low, read_timeout);
        int r = mailimap_connect(imap, mailstream_new(low, kStreamBuffer));
        if (r != MAILIMAP_NO_ERROR_AUTHENTICATED && r != MAILIMAP_NO_ERROR_NON_AUTHENTICATED)
            return call_error(imap, r);
        r = mailimap_socket_starttls_with_callback(imap, &set_server_name, server_name.data());
        if (r != MAILIMAP_NO_ERROR)
            return tls_error(call_error(imap, r).text.substr(std::strlen("IMAP klaida: ")));
        // STARTTLS puts a new low-level stream in place of the old one, so the time-out is set
        // once more.
        mailstream_low_set_timeout(mailstream_get_low(impl->stream()), read_timeout);
        if (auto checked =
                verify_server_chain(certificate_chain(impl->stream()), host, env.trust_file);
            !checked)
            return tls_error(checked.error());
    } else {
        mailstream_low* low = mailstream_low_ssl_open_with_callback_timeout(
            fd, read_timeout, &set_server_name, server_name.data());
        if (low == nullptr) {
            // No stream exists to own the descriptor after a failed handshake, so it is closed by
            // hand. peer_hung_up is asked first, while the socket is still open, so that a server
            // that hung up is reported as a connection failure and not as a TLS one.
            Error failed = peer_hung_up(fd)
                               ? connect_error(ConnectStage::connect, host, port, kHungUp)
                               : tls_error("handshake failed");
            ::close(fd);
            return failed;
        }
        mailstream_low_set_timeout(low, read_timeout);
        mailstream* stream = mailstream_new(low, kStreamBuffer);
        // The stream is not yet attached to the library session, so a failed check has to close it
        // by hand. On the STARTTLS path the session already owns it and releases it with Impl.
        if (auto checked = verify_server_chain(certificate_chain(stream), host, env.trust_file);
            !checked) {
            mailstream_close(stream);
            return tls_error(checked.error());
        }
        int r = mailimap_connect(imap, stream);
        if (r != MAILIMAP_NO_ERROR_AUTHENTICATED && r != MAILIMAP_NO_ERROR_NON_AUTHENTICATED)
            return call_error(imap, r);
    }

    BRINDLET_TRY(creds.microsoft ? login_xoauth2(*impl, creds, env) : login_password(*impl, creds));
    // The logins are written by hand, so the library has not noticed them; without this it would
    // refuse SELECT and other commands as out of state.
    imap->imap_state = MAILIMAP_STATE_AUTHENTICATED;
    return ImapSession(std::move(impl));
}

namespace {

// The library keeps the figures of the last SELECT or EXAMINE; they are copied because the next
// one replaces them. If there are none, the result keeps its defaults and still counts as success.
Result<Selected> selected_info(mailimap* imap, int r) {
    if (r != MAILIMAP_NO_ERROR)
        return call_error(imap, r);
    Selected out;
    if (const mailimap_selection_info* info = imap->imap_selection_info) {
        out.exists = info->sel_exists;
        out.uidnext = info->sel_uidnext;
        out.uidvalidity = info->sel_uidvalidity;
    }
    return out;
}

std::vector<std::uint32_t> uids_of(clist* list) {
    std::vector<std::uint32_t> out;
    if (list == nullptr)
        return out;
    for (clistiter* it = clist_begin(list); it != nullptr; it = clist_next(it))
        out.push_back(*static_cast<std::uint32_t*>(clist_content(it)));
    return out;
}

} // namespace

// Names come out in ASCII upper case, whatever the server wrote: "idle" becomes "IDLE" and the
// mechanism "plain" becomes "AUTH=PLAIN", so they can be compared exactly. Clearing imap_response
// first, as the other commands do, keeps an old server text out of call_error.
Result<std::vector<std::string>> ImapSession::capability() {
    impl_->imap->imap_response = nullptr;
    mailimap_capability_data* data = nullptr;
    if (int r = mailimap_capability(impl_->imap, &data); r != MAILIMAP_NO_ERROR)
        return call_error(impl_->imap, r);
    std::vector<std::string> out;
    for (clistiter* it = clist_begin(data->cap_list); it != nullptr; it = clist_next(it)) {
        auto* cap = static_cast<struct mailimap_capability*>(clist_content(it));
        if (cap->cap_type == MAILIMAP_CAPABILITY_AUTH_TYPE && cap->cap_data.cap_auth_type)
            out.push_back("AUTH=" + text::ascii_lower(cap->cap_data.cap_auth_type));
        else if (cap->cap_type == MAILIMAP_CAPABILITY_NAME && cap->cap_data.cap_name)
            out.push_back(cap->cap_data.cap_name);
        for (char& c : out.back())
            c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    }
    mailimap_capability_data_free(data);
    return out;
}

// An empty reference with "*" lists mailboxes at all levels. \Noselect arrives in a field of its
// own and becomes `noselect`; extension attributes such as \Sent get back the backslash that the
// library strips.
Result<std::vector<ListEntry>> ImapSession::list() {
    impl_->imap->imap_response = nullptr;
    clist* result = nullptr;
    if (int r = mailimap_list(impl_->imap, "", "*", &result); r != MAILIMAP_NO_ERROR)
        return call_error(impl_->imap, r);
    std::vector<ListEntry> out;
    for (clistiter* it = clist_begin(result); it != nullptr; it = clist_next(it)) {
        auto* box = static_cast<mailimap_mailbox_list*>(clist_content(it));
        ListEntry entry;
        entry.name = box->mb_name ? box->mb_name : "";
        if (const mailimap_mbx_list_flags* flags = box->mb_flag) {
            entry.noselect = flags->mbf_type == MAILIMAP_MBX_LIST_FLAGS_SFLAG &&
                             flags->mbf_sflag == MAILIMAP_MBX_LIST_SFLAG_NOSELECT;
            for (clistiter* f = clist_begin(flags->mbf_oflags); f != nullptr; f = clist_next(f)) {
                auto* oflag = static_cast<mailimap_mbx_list_oflag*>(clist_content(f));
                if (oflag->of_type == MAILIMAP_MBX_LIST_OFLAG_FLAG_EXT && oflag->of_flag_ext)
                    entry.attributes.push_back(std::string("\\") + oflag->of_flag_ext);
                else if (oflag->of_type == MAILIMAP_MBX_LIST_OFLAG_NOINFERIORS)
                    entry.attributes.emplace_back("\\Noinferiors");
            }
        }
        out.push_back(std::move(entry));
    }
    mailimap_list_result_free(result);
    return out;
}

// True when the mailbox was made, false when the server says with the ALREADYEXISTS code that it
// was there already. A refusal without that code is an error, even if the mailbox does exist.
Result<bool> ImapSession::create(const std::string& mailbox) {
    impl_->imap->imap_response = nullptr;
    int r = mailimap_create(impl_->imap, mailbox.c_str());
    if (r == MAILIMAP_NO_ERROR)
        return true;
    const mailimap_response_info* info = impl_->imap->imap_response_info;
    if (r == MAILIMAP_ERROR_CREATE && info && info->rsp_atom &&
        text::iequals_ascii(info->rsp_atom, "ALREADYEXISTS"))
        return false;
    return call_error(impl_->imap, r);
}

Result<Selected> ImapSession::select(const std::string& mailbox) {
    impl_->imap->imap_response = nullptr;
    return selected_info(impl_->imap, mailimap_select(impl_->imap, mailbox.c_str()));
}

// Opens the mailbox read-only, so flags cannot be changed through it; select opens it for both.
Result<Selected> ImapSession::examine(const std::string& mailbox) {
    impl_->imap->imap_response = nullptr;
    return selected_info(impl_->imap, mailimap_examine(impl_->imap, mailbox.c_str()));
}

Result<std::vector<std::uint32_t>> ImapSession::uid_search_all() {
    impl_->imap->imap_response = nullptr;
    mailimap_search_key* key = mailimap_search_key_new_all();
    clist* result = nullptr;
    int r = mailimap_uid_search(impl_->imap, nullptr, key, &result);
    mailimap_search_key_free(key);
    if (r != MAILIMAP_NO_ERROR)
        return call_error(impl_->imap, r);
    auto out = uids_of(result);
    mailimap_search_result_free(result);
    return out;
}

namespace {

// UID SEARCH with one criterion whose arguments are written as astrings (8-bit text as
// literals, with CHARSET UTF-8).
Result<std::vector<std::uint32_t>> search_by(ImapSession::Impl& s, std::string_view criterion,
                                             const std::vector<std::string_view>& arguments) {
    s.imap->imap_response = nullptr;
    if (int r = mailimap_send_current_tag(s.imap); r != MAILIMAP_NO_ERROR)
        return call_error(s.imap, r);
    // One argument outside printable ASCII switches the charset for the whole command: "ačiū" goes
    // out as a literal under CHARSET UTF-8, while "labas" is sent as a quoted string without one.
    const bool ascii = std::all_of(arguments.begin(), arguments.end(), printable_ascii);
    BRINDLET_TRY(s.write(ascii ? "UID SEARCH " : "UID SEARCH CHARSET UTF-8 "));
    BRINDLET_TRY(s.write(criterion));
    for (std::string_view argument : arguments) {
        BRINDLET_TRY(s.write(" "));
        BRINDLET_TRY(s.write_astring(argument));
    }
    BRINDLET_TRY(s.write("\r\n"));
    BRINDLET_TRY(s.finish_command());
    // The hits stay in the library's response info, which the next answer replaces, so they are
    // copied. No list means no hits.
    const mailimap_response_info* info = s.imap->imap_response_info;
    return uids_of(info ? info->rsp_search_result : nullptr);
}

} // namespace

Result<std::vector<std::uint32_t>> ImapSession::uid_search_text(std::string_view query) {
    return search_by(*impl_, "TEXT", {query});
}

Result<std::vector<std::uint32_t>> ImapSession::uid_search_header(std::string_view field,
                                                                  std::string_view value) {
    return search_by(*impl_, "HEADER", {field, value});
}

namespace {

std::string uid_list(const std::vector<std::uint32_t>& uids) {
    std::string out;
    for (auto uid : uids) {
        if (!out.empty())
            out += ',';
        out += std::to_string(uid);
    }
    return out;
}

// Sends one UID FETCH without waiting for its answer, so several may be under way. `set` is what
// the server reads and `uids` what distribute matches against; for an open range the latter is
// empty. The entry is queued after the flush, so a failed write adds nothing to wait for.
Status send_fetch(ImapSession::Impl& s, std::string_view set, FetchItems items,
                  std::vector<std::uint32_t> uids) {
    if (s.imap->imap_state != MAILIMAP_STATE_SELECTED)
        return call_error(s.imap, MAILIMAP_ERROR_BAD_STATE);
    if (int r = mailimap_send_current_tag(s.imap); r != MAILIMAP_NO_ERROR)
        return call_error(s.imap, r);
    const int tag = s.imap->imap_tag;
    BRINDLET_TRY(s.write(fmt::format("UID FETCH {} {}\r\n", set, fetch_items_text(items))));
    BRINDLET_TRY(s.flush());
    // distribute looks UIDs up by binary search, which needs them sorted.
    std::sort(uids.begin(), uids.end());
    s.fetches.push_back({tag, std::move(uids), {}, false, std::nullopt});
    return {};
}

// A server may run pipelined FETCH commands at once and interleave their answers, so each
// answer goes to the oldest command that asked for its UID (else to the one completing).
void distribute(std::deque<PendingFetch>& fetches, clist* list) {
    for (clistiter* it = clist_begin(list); it != nullptr; it = clist_next(it)) {
        // With {4, 7} and {9} in flight, an answer for 9 goes to the second command even when it
        // arrives during the first, and an answer for 12 goes to the front one. The queue must not
        // be empty.
        FetchedMessage answer = fetched_from(static_cast<mailimap_msg_att*>(clist_content(it)));
        auto owner = std::find_if(fetches.begin(), fetches.end(), [&](const PendingFetch& f) {
            return std::binary_search(f.uids.begin(), f.uids.end(), answer.uid);
        });
        (owner == fetches.end() ? fetches.front() : *owner).answers.push_back(std::move(answer));
    }
}

struct TaggedLine {
    std::string tag;
    bool ok = false;
};

// The tagged line that ended the response just parsed: the last line in the library's buffer.
// libetpan accepts only the tag it expects, and a server may complete pipelined commands in
// any order, so the line itself says whose completion it was.
std::optional<TaggedLine> last_tagged_line(const mailimap* imap) {
    // A buffer ending in "12 OK FETCH completed" gives the tag "12" and true. A last line such as
    // "* BYE" gives the tag "*", which equals no command's number, so read_response finds no owner
    // for it.
    const MMAPString* buffer = imap->imap_stream_buffer;
    if (buffer == nullptr || buffer->str == nullptr)
        return std::nullopt;
    std::string_view text(buffer->str, buffer->len);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.remove_suffix(1);
    const std::size_t start = text.rfind('\n');
    std::string_view line = start == std::string_view::npos ? text : text.substr(start + 1);
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos || space == 0)
        return std::nullopt;
    std::string_view condition = line.substr(space + 1);
    condition = condition.substr(0, condition.find(' '));
    return TaggedLine{std::string(line.substr(0, space)), text::iequals_ascii(condition, "OK")};
}

// Reads one response and records the completion it ends. An error only when the stream is
// unusable or the completion belongs to no command in flight.
Status read_response(ImapSession::Impl& s) {
    mailimap* imap = s.imap;
    imap->imap_response = nullptr;
    if (mailimap_read_line(imap) == nullptr)
        return call_error(imap, MAILIMAP_ERROR_STREAM);
    // libetpan matches the tagged line against the session's current tag; the oldest command
    // is the likeliest to complete.
    const int newest = imap->imap_tag;
    imap->imap_tag = s.fetches.front().tag;
    mailimap_response* response = nullptr;
    const int r = mailimap_parse_response(imap, &response);
    // Put back before any return, because the tag of the next command is counted on from it.
    imap->imap_tag = newest;
    if (response != nullptr)
        mailimap_response_free(response);
    // Another command's tag, or a BAD, reads as a protocol error, the answers kept.
    if (r != MAILIMAP_NO_ERROR && r != MAILIMAP_ERROR_PROTOCOL)
        return call_error(imap, r);
    if (mailimap_response_info* info = imap->imap_response_info;
        info != nullptr && info->rsp_fetch_list != nullptr) {
        clist* list = info->rsp_fetch_list;
        // Taken away from the library, which would otherwise free the same list again later.
        info->rsp_fetch_list = nullptr;
        distribute(s.fetches, list);
        mailimap_fetch_list_free(list);
    }
    const std::optional<TaggedLine> line = last_tagged_line(imap);
    auto owner = line ? std::find_if(s.fetches.begin(), s.fetches.end(),
                                     [&](const PendingFetch& f) {
                                         return !f.completed && std::to_string(f.tag) == line->tag;
                                     })
                      : s.fetches.end();
    if (owner == s.fetches.end())
        return call_error(imap, r == MAILIMAP_NO_ERROR ? MAILIMAP_ERROR_PROTOCOL : r);
    owner->completed = true;
    // As the library's own UID FETCH: a refusal counts only when nothing came back.
    if (!line->ok && owner->answers.empty())
        owner->refusal = call_error(imap, MAILIMAP_ERROR_UID_FETCH);
    return {};
}

// Reads until the oldest command has completed; later ones that complete first keep their
// answers for their own turn.
Result<std::vector<FetchedMessage>> read_completion(ImapSession::Impl& s) {
    while (!s.fetches.front().completed)
        BRINDLET_TRY(read_response(s));
    PendingFetch& oldest = s.fetches.front();
    if (oldest.refusal)
        return std::move(*oldest.refusal);
    return std::move(oldest.answers);
}

} // namespace

Status ImapSession::uid_fetch_send(const std::vector<std::uint32_t>& uids, FetchItems items) {
    return send_fetch(*impl_, uid_list(uids), items, uids);
}

// Blocks until the oldest command in flight has completed; there must be one. A refusal takes just
// that command off the queue, while any other error empties it, so the caller has to check
// fetches_in_flight before it receives again.
Result<std::vector<FetchedMessage>> ImapSession::uid_fetch_receive() {
    Impl& s = *impl_;
    assert(!s.fetches.empty());
    auto out = read_completion(s);
    if (!out && out.failure().kind != ErrorKind::status)
        s.fetches.clear(); // nothing more can be read from a failed stream
    else
        s.fetches.pop_front();
    return out;
}

std::size_t ImapSession::fetches_in_flight() const {
    return impl_->fetches.size();
}

// Reads and drops the answers still owed, so that the next command does not meet them. Each turn
// removes one entry or all of them, so the loop also ends on a broken stream.
void ImapSession::uid_fetch_drain() {
    while (!impl_->fetches.empty())
        (void)uid_fetch_receive();
}

// Must not be mixed with pending sends: the receive takes the oldest command, which would then be
// another one.
Result<std::vector<FetchedMessage>> ImapSession::uid_fetch(const std::vector<std::uint32_t>& uids,
                                                           FetchItems items) {
    assert(impl_->fetches.empty());
    BRINDLET_TRY(uid_fetch_send(uids, items));
    return uid_fetch_receive();
}

// In IMAP "*" is the highest UID and a range may run backwards, so with 100 as the highest UID
// "120:*" still names message 100. The answer can therefore hold a message below `first`. The UID
// list stays empty, because the matching UIDs are not known beforehand.
Result<std::vector<FetchedMessage>> ImapSession::uid_fetch_from(std::uint32_t first,
                                                                FetchItems items) {
    assert(impl_->fetches.empty());
    BRINDLET_TRY(send_fetch(*impl_, fmt::format("{}:*", first), items, {}));
    return uid_fetch_receive();
}

Status ImapSession::uid_store_flag(const std::vector<std::uint32_t>& uids, bool add,
                                   std::string_view flag) {
    impl_->imap->imap_response = nullptr;
    mailimap_flag* one = new_flag(flag);
    if (one == nullptr)
        return imap_error(fmt::format("unknown flag {}", flag), ErrorKind::other);
    // Ownership passes along, the flag into the list and the list into `att`, so the one free of
    // `att` releases all three on both outcomes. The silent form keeps the server from sending the
    // new flags back.
    mailimap_flag_list* list = mailimap_flag_list_new_empty();
    mailimap_flag_list_add(list, one);
    mailimap_store_att_flags* att = add ? mailimap_store_att_flags_new_add_flags_silent(list)
                                        : mailimap_store_att_flags_new_remove_flags_silent(list);
    auto set = uid_set(uids);
    int r = mailimap_uid_store(impl_->imap, set.get(), att);
    mailimap_store_att_flags_free(att);
    if (r != MAILIMAP_NO_ERROR)
        return call_error(impl_->imap, r);
    return {};
}

namespace {

std::vector<std::uint32_t> expanded(const mailimap_set* set) {
    std::vector<std::uint32_t> out;
    if (set == nullptr)
        return out;
    for (clistiter* it = clist_begin(set->set_list); it != nullptr; it = clist_next(it)) {
        const auto* item = static_cast<const mailimap_set_item*>(clist_content(it));
        const std::uint32_t low = std::min(item->set_first, item->set_last);
        const std::uint32_t high = std::max(item->set_first, item->set_last);
        // The counter is wider than a UID: with 4294967295 as the upper end a 32-bit one would
        // wrap to 0 and the loop would not end. A range written as 5:3 gives 3, 4, 5.
        for (std::uint64_t uid = low; uid <= high; ++uid)
            out.push_back(static_cast<std::uint32_t>(uid));
    }
    return out;
}

// The two sets name the messages in the same order (RFC 4315); an answer whose sets differ in
// length is ignored rather than guessed at.
CopiedUids copied_uids(std::uint32_t validity, const mailimap_set* source,
                       const mailimap_set* dest) {
    // Source 4:6 with destination 20:22 pairs 4 with 20, 5 with 21 and 6 with 22. An empty result
    // means the new UIDs are unknown, not that the transfer failed.
    CopiedUids out;
    const auto from = expanded(source);
    const auto to = expanded(dest);
    if (validity == 0 || from.empty() || from.size() != to.size())
        return out;
    out.validity = validity;
    for (std::size_t i = 0; i < from.size(); ++i)
        out.uids.emplace(from[i], to[i]);
    return out;
}

using UidplusCall = int (*)(mailimap*, mailimap_set*, const char*, std::uint32_t*, mailimap_set**,
                            mailimap_set**);

// Shared by COPY and MOVE, whose library calls have the same signature. Both work on the selected
// mailbox, so the UIDs have to come from it.
Result<CopiedUids> transfer(mailimap* imap, UidplusCall call,
                            const std::vector<std::uint32_t>& uids, const std::string& mailbox) {
    imap->imap_response = nullptr;
    auto set = uid_set(uids);
    std::uint32_t validity = 0;
    mailimap_set* source = nullptr;
    mailimap_set* dest = nullptr;
    if (int r = call(imap, set.get(), mailbox.c_str(), &validity, &source, &dest);
        r != MAILIMAP_NO_ERROR)
        return call_error(imap, r);
    // The library hands both sets over to the caller; these owners free them once copied_uids has
    // copied the numbers.
    SetPtr source_owner(source);
    SetPtr dest_owner(dest);
    return copied_uids(validity, source, dest);
}

} // namespace

Result<CopiedUids> ImapSession::uid_move(const std::vector<std::uint32_t>& uids,
                                         const std::string& mailbox) {
    return transfer(impl_->imap, &mailimap_uidplus_uid_move, uids, mailbox);
}

Result<CopiedUids> ImapSession::uid_copy(const std::vector<std::uint32_t>& uids,
                                         const std::string& mailbox) {
    return transfer(impl_->imap, &mailimap_uidplus_uid_copy, uids, mailbox);
}

// Removes those of the given messages that carry \Deleted; others with that flag stay in the
// mailbox.
Status ImapSession::uid_expunge(const std::vector<std::uint32_t>& uids) {
    impl_->imap->imap_response = nullptr;
    auto set = uid_set(uids);
    if (int r = mailimap_uid_expunge(impl_->imap, set.get()); r != MAILIMAP_NO_ERROR)
        return call_error(impl_->imap, r);
    return {};
}

// Removes all messages marked \Deleted in the selected mailbox, including those that another
// client marked.
Status ImapSession::expunge() {
    impl_->imap->imap_response = nullptr;
    if (int r = mailimap_expunge(impl_->imap); r != MAILIMAP_NO_ERROR)
        return call_error(impl_->imap, r);
    return {};
}

// The message is sent by its length and need not end in NUL. With no date given, the server takes
// the time of arrival as the internal date.
Status ImapSession::append(const std::string& mailbox, std::string_view message, bool seen) {
    impl_->imap->imap_response = nullptr;
    mailimap_flag_list* flags = mailimap_flag_list_new_empty();
    if (seen)
        mailimap_flag_list_add(flags, mailimap_flag_new_seen());
    int r = mailimap_append(impl_->imap, mailbox.c_str(), flags, nullptr, message.data(),
                            message.size());
    mailimap_flag_list_free(flags);
    if (r != MAILIMAP_NO_ERROR)
        return call_error(impl_->imap, r);
    return {};
}

// Opens an IDLE that idle_done has to end before any other command is sent; idle_wait may be
// called several times in between. The stream is prepared after the server has accepted.
Status ImapSession::idle_start() {
    impl_->imap->imap_response = nullptr;
    if (int r = mailimap_idle(impl_->imap); r != MAILIMAP_NO_ERROR)
        return call_error(impl_->imap, r);
    if (mailstream_setup_idle(impl_->stream()) < 0)
        return imap_error("IDLE set-up failed", ErrorKind::other);
    return {};
}

// The wait ignores the stream's read time-out, so a quiet IDLE lasts the whole wait; only the
// line read afterwards is bound by it. Data already received is never waited for: a keep-alive
// and a change can arrive in one segment, and GnuTLS may hold a whole record that the socket
// no longer shows, so a short read takes such a record before each wait.
Result<IdleWake> ImapSession::idle_wait(std::chrono::seconds wait) {
    impl_->imap->imap_response = nullptr;
    using Steady = std::chrono::steady_clock;
    // Fixed once, so keep-alive lines do not lengthen the wait.
    const auto deadline = Steady::now() + wait;
    mailstream* stream = impl_->stream();
    mailstream_low* low = mailstream_get_low(stream);
    for (;;) {
        const char* line = nullptr;
        // With data already in the buffer a line is read at once, further down. Otherwise this
        // read of about a second pulls in a record that TLS still holds, and the normal time-out
        // is put back right after it.
        if (stream->read_buffer_len == 0) {
            mailstream_low_set_timeout(low, 1);
            line = mailimap_read_line(impl_->imap);
            mailstream_low_set_timeout(low, impl_->read_timeout);
        }
        if (line == nullptr) {
            if (stream->read_buffer_len == 0) {
                // Whole seconds, rounded down: with 0.9 seconds left the count is 0 and the wait
                // ends as quiet.
                auto left =
                    std::chrono::duration_cast<std::chrono::seconds>(deadline - Steady::now());
                if (left.count() <= 0)
                    return IdleWake::quiet;
                int r = mailstream_wait_idle(stream, static_cast<int>(left.count()));
                if (r == MAILSTREAM_IDLE_TIMEOUT || r == MAILSTREAM_IDLE_INTERRUPTED ||
                    r == MAILSTREAM_IDLE_CANCELLED)
                    return IdleWake::quiet;
                if (r == MAILSTREAM_IDLE_ERROR)
                    return imap_error("connection lost", ErrorKind::network);
            }
            // Data is buffered or announced by now, so this read runs under the normal time-out
            // and getting no line is an error.
            line = mailimap_read_line(impl_->imap);
            if (line == nullptr)
                return imap_error("connection lost or timed out", io_kind());
        }
        // The keep-alive line alone keeps the loop going. Any other line counts as a change,
        // whatever it says, and its content is not passed on.
        if (!text::iequals_ascii(trimmed_line(line), "* OK Still here"))
            return IdleWake::changed;
    }
}

// Undoes idle_start in reverse order: the stream leaves its idle mode, then the library sends DONE
// and reads the completion.
Status ImapSession::idle_done() {
    impl_->imap->imap_response = nullptr;
    mailstream_unsetup_idle(impl_->stream());
    if (int r = mailimap_idle_done(impl_->imap); r != MAILIMAP_NO_ERROR)
        return call_error(impl_->imap, r);
    return {};
}

// The result is dropped, so a failed LOGOUT does not reach the caller.
void ImapSession::logout() {
    (void)mailimap_logout(impl_->imap);
}

} // namespace brindlet::imap_acc
