#include "imap_acc/smtp.h"

#include "gmail/mime.h"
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
#include <ctime>
#include <fmt/format.h>
#include <memory>
#include <random>

namespace brindlet::imap_acc {

namespace {

// A header field name is compared without regard to ASCII case.
bool starts_field(std::string_view line, std::string_view name) {
    return line.size() > name.size() && line[name.size()] == ':' &&
           text::iequals_ascii(line.substr(0, name.size()), name);
}

// The next line of text from `pos`, its line end included.
std::string_view line_at(std::string_view text, std::size_t pos) {
    const std::size_t end = text.find('\n', pos);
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

Result<Envelope> build_envelope(const ImapCredentials& creds, std::string_view to,
                                std::string_view others) {
    Envelope envelope;
    envelope.sender = std::string(text::trim(creds.email));
    if (auto checked = check_bare_address(envelope.sender); !checked)
        return fail(fmt::format("Neteisingas siuntėjas: {}", checked.error()));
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
        curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
        if (!target.implicit_tls)
            curl_easy_setopt(c, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
        if (trust_file)
            curl_easy_setopt(c, CURLOPT_CAINFO, trust_file->c_str());
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, static_cast<long>(timeouts.connect.count()));
        curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT,
                         static_cast<long>(timeouts.response.count()));
        curl_easy_setopt(c, CURLOPT_USERNAME, username.c_str());
        if (bearer) {
            curl_easy_setopt(c, CURLOPT_XOAUTH2_BEARER, secret.c_str());
            curl_easy_setopt(c, CURLOPT_LOGIN_OPTIONS, "AUTH=XOAUTH2");
        } else {
            curl_easy_setopt(c, CURLOPT_PASSWORD, secret.c_str());
        }
        if (auto mapped = test_env::connect_to(target.port)) {
            append(connect_to, fmt::format(":{}:{}", target.port, *mapped));
            curl_easy_setopt(c, CURLOPT_CONNECT_TO, connect_to.get());
        }
        curl_easy_setopt(c, CURLOPT_ERRORBUFFER, detail.data());
        curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, &Transport::on_debug);
        curl_easy_setopt(c, CURLOPT_DEBUGDATA, this);
        curl_easy_setopt(c, CURLOPT_VERBOSE, 1L);
    }

    // "{curl} ({last reply})": curl alone says "Login denied" where the server said why.
    std::string client_text(CURLcode code) const {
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
    BRINDLET_TRY_ASSIGN(target, smtp_target(creds.smtp_host, creds.smtp_port));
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
    transport->configure(target, env.timeouts);
    return transport;
}

struct Upload {
    std::string_view data;
    std::size_t sent = 0;

    static std::size_t read(char* buffer, std::size_t size, std::size_t count, void* self) {
        auto* upload = static_cast<Upload*>(self);
        const std::size_t n = std::min(size * count, upload->data.size() - upload->sent);
        std::copy_n(upload->data.data() + upload->sent, n, buffer);
        upload->sent += n;
        return n;
    }
};

SmtpOutcome failed_before_exchange(std::string text) {
    SmtpOutcome outcome;
    outcome.text = std::move(text);
    return outcome;
}

// Filing failures never reach the sender: the message was accepted already.
Status file_sent_copy(const ImapCredentials& creds, std::string_view message, db::Db& db,
                      const ImapEnv& env) {
    BRINDLET_TRY_ASSIGN(ImapSession session, ImapSession::connect(creds, env));
    const records::State loaded = load_imap_state(db);
    records::State state = loaded;
    auto folder = folder_for_role(session, state, "sent");
    Status appended = folder ? session.append(*folder, message, true) : Status(folder.failure());
    Status saved = save_imap_state(db, loaded, state);
    session.logout();
    if (!appended)
        return appended;
    return saved;
}

} // namespace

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
        if (!continuation)
            skipping = starts_field(line, "Bcc");
        if (!skipping)
            out.append(line);
        pos += line.size();
    }
    out.append(message.substr(pos));
    return out;
}

Result<SmtpTarget> smtp_target(std::string_view host, std::uint16_t port) {
    SmtpTarget target;
    target.implicit_tls = port == 465 || port == 0;
    target.port = target.implicit_tls ? 465 : port;
    struct UrlDeleter {
        void operator()(CURLU* url) const { curl_url_cleanup(url); }
    };
    std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
    const std::string name(text::trim(host));
    const std::string port_text = std::to_string(target.port);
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
    curl_free(text);
    return target;
}

std::string smtp_error_text(const ImapCredentials& creds, std::string_view client_text) {
    if (creds.microsoft &&
        (client_text.find("SmtpClientAuthentication") != std::string_view::npos ||
         client_text.find("5.7.139") != std::string_view::npos))
        return fmt::format(
            "Organizacija išjungusi siuntimą per SMTP šiai dėžutei – administratorius "
            "turi įjungti „Authenticated SMTP“ (Microsoft 365 admin → naudotojas → "
            "Mail → Manage email apps). ({})",
            client_text);
    return fmt::format("SMTP klaida: {}", client_text);
}

bool smtp_host_files_sent(std::string_view smtp_host) {
    const std::string host = text::ascii_lower(smtp_host);
    for (std::string_view word : {"gmail", "office365", "outlook"})
        if (host.find(word) != std::string::npos)
            return true;
    return false;
}

std::vector<std::string> outgoing_header_lines(const ImapCredentials& creds,
                                               std::chrono::system_clock::time_point now,
                                               std::uint64_t random) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    ParsedDate date;
    date.offset_minutes = static_cast<int>(local.tm_gmtoff / 60);
    date.year = local.tm_year + 1900;
    date.month = local.tm_mon + 1;
    date.day = local.tm_mday;
    date.hour = local.tm_hour;
    date.minute = local.tm_min;
    date.second = local.tm_sec;
    date.weekday = local.tm_wday == 0 ? 7 : local.tm_wday;
    const std::size_t at = creds.email.rfind('@');
    const std::string domain = at == std::string::npos ? "localhost" : creds.email.substr(at + 1);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    return {fmt::format("From: {}", gmail::format_address(creds.user_name, creds.email)),
            fmt::format("Date: {}", format_date_header(date)),
            fmt::format("Message-ID: <{}.{:x}@{}>", ms, random, domain)};
}

std::vector<std::string> outgoing_header_lines(const ImapCredentials& creds) {
    thread_local std::mt19937_64 generator{[] {
        std::random_device device;
        return (std::uint64_t{device()} << 32) | device();
    }()};
    return outgoing_header_lines(creds, std::chrono::system_clock::now(), generator());
}

SmtpOutcome smtp_send_and_file(const ImapCredentials& creds, std::string_view to,
                               std::string_view others, std::string_view message, db::Db& db,
                               const SmtpEnv& env, const OnAccepted& on_accepted) {
    platform::ignore_sigpipe();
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
    const std::string wire = strip_bcc_header(message);
    Upload upload{wire};
    curl_easy_setopt(c, CURLOPT_MAIL_FROM, mail_from.c_str());
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, rcpt.get());
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(c, CURLOPT_READFUNCTION, &Upload::read);
    curl_easy_setopt(c, CURLOPT_READDATA, &upload);
    curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(wire.size()));

    SmtpOutcome outcome;
    outcome.curl = curl_easy_perform(c);
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &outcome.reply);
    curl_off_t written = 0;
    curl_easy_getinfo(c, CURLINFO_SIZE_UPLOAD_T, &written);
    outcome.written = written;
    if (outcome.curl != CURLE_OK) {
        outcome.text = smtp_error_text(creds, t.client_text(outcome.curl));
        return outcome;
    }
    transport->reset(); // the SMTP connection is done with before the IMAP one opens
    if (on_accepted)
        on_accepted();
    if (!smtp_host_files_sent(creds.smtp_host)) {
        if (auto filed = file_sent_copy(creds, message, db, env.imap); !filed)
            applog::log_line("WARN", fmt::format("Išsiųsto laiško kopija neįdėta į Sent ({}): {}",
                                                 creds.email, filed.error()));
    }
    return outcome;
}

SmtpOutcome send_imap_message(Runtime& runtime, ImapCredentials creds, std::string to,
                              std::string others, std::string message, db::DbHandle db,
                              OnAccepted on_accepted, SmtpEnv env) {
    return run_blocking(runtime, [&] {
        return smtp_send_and_file(creds, to, others, message, *db, env, on_accepted);
    });
}

Status smtp_probe(const ImapCredentials& creds, const SmtpEnv& env) {
    platform::ignore_sigpipe();
    SmtpTarget target;
    BRINDLET_TRY_ASSIGN(auto transport, smtp_transport(creds, env, target));
    curl_easy_setopt(transport->curl.get(), CURLOPT_CONNECT_ONLY, 1L);
    const CURLcode code = curl_easy_perform(transport->curl.get());
    if (code != CURLE_OK)
        return fail(fmt::format("SMTP: {}", transport->client_text(code)),
                    code == CURLE_LOGIN_DENIED         ? ErrorKind::auth
                    : code == CURLE_OPERATION_TIMEDOUT ? ErrorKind::timeout
                                                       : ErrorKind::network);
    return {};
}

Status imap_smtp_probe(const ImapCredentials& creds, const SmtpEnv& env) {
    BRINDLET_TRY(imap_probe(creds, env.imap));
    if (creds.microsoft)
        return {};
    return smtp_probe(creds, env);
}

Status probe_imap_account(Runtime& runtime, const ImapCredentials& creds) {
    return run_blocking(runtime, [copy = creds] { return imap_smtp_probe(copy); });
}

} // namespace brindlet::imap_acc
