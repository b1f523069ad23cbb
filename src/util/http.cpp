/*
 * Performs blocking HTTP transfers with libcurl. Each exchange builds a new easy handle from the
 * request, runs it and returns a transfer holding the response and curl's error. Handles of one
 * client share connections, DNS results and TLS sessions through a locked share object, except for
 * isolated requests. A sink decides where the body goes: into the response string, with or without
 * a limit, or into a file descriptor for downloads. curl keeps pointers to the request, the sink
 * and locals of the exchange, so these must live until the transfer has ended.
 */
#include "util/http.h"

#include "util/text.h"
#include "util/trust.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <curl/curl.h>
#include <fmt/format.h>
#include <functional>
#include <mutex>
#include <sys/socket.h>
#include <unistd.h>

namespace brindlet::http {
namespace {

// Has to run before any other curl call here; `call_once` makes clients constructed at the same
// time on other threads wait until it is done.
void global_init_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// curl treats a return value other than the byte count it passed as a write error and ends the
// transfer; the other write callbacks use this to stop it.
std::size_t append_body(char* data, std::size_t size, std::size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

// A request body handed to curl piece by piece, so its caller hears when it starts to go out.
struct BodyReader {
    std::string_view data;
    // A reference into the request, which must outlive the reader.
    const std::function<bool()>& before;
    std::size_t offset = 0;
    // Not reset by `seek`, so a body sent a second time does not ask again.
    bool asked = false;

    static std::size_t read(char* buffer, std::size_t size, std::size_t count, void* self) {
        auto& reader = *static_cast<BodyReader*>(self);
        if (!reader.asked) {
            reader.asked = true;
            // A refusal aborts the transfer before any body byte is handed over; the request
            // headers may already have gone out.
            if (!reader.before())
                return CURL_READFUNC_ABORT;
        }
        // A 10-byte body read into a 4-byte buffer goes out as 4, 4 and 2 bytes; a further call
        // returns 0, which curl takes as the end.
        const std::size_t n = std::min(size * count, reader.data.size() - reader.offset);
        std::memcpy(buffer, reader.data.data() + reader.offset, n);
        reader.offset += n;
        return n;
    }
    // A resend on a fresh connection starts the body again.
    static int seek(void* self, curl_off_t offset, int origin) {
        auto& reader = *static_cast<BodyReader*>(self);
        if (origin != SEEK_SET || offset < 0 ||
            static_cast<std::size_t>(offset) > reader.data.size())
            return CURL_SEEKFUNC_CANTSEEK;
        reader.offset = static_cast<std::size_t>(offset);
        return CURL_SEEKFUNC_OK;
    }
};

// Refers to the transfer's own body and flag, so the caller can tell from the flag that the limit
// ended the transfer, where curl reports just a write error.
struct CappedBody {
    std::string& body;
    std::size_t limit;
    bool& over;
};

std::size_t append_capped(char* data, std::size_t size, std::size_t count, void* target) {
    auto* capped = static_cast<CappedBody*>(target);
    // The body never grows past the limit, so the subtraction cannot wrap. With a limit of 10 and
    // 8 bytes held, a chunk of 2 fits, while a chunk of 3 is refused whole and the 8 bytes stay.
    if (size * count > capped->limit - capped->body.size()) {
        capped->over = true;
        return 0;
    }
    capped->body.append(data, size * count);
    return size * count;
}

// HTTP's optional white space and the line end.
std::string_view trim_ows(std::string_view text) {
    std::size_t start = text.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos)
        return {};
    // `start` found a character to keep, so the search from the end finds one too. For "
    // text/html\r\n" it is 9 - 1 + 1 = 9 characters from offset 1.
    return text.substr(start, text.find_last_not_of(" \t\r\n") - start + 1);
}

// Collects the header block of the final response: an interim one (100 Continue) is dropped
// when the next status line arrives.
std::size_t take_header(char* data, std::size_t size, std::size_t count, void* target) {
    auto* transfer = static_cast<Transfer*>(target);
    std::string_view line = trim_ows(std::string_view(data, size * count));
    if (line.starts_with("HTTP/")) {
        transfer->status_line = true;
        transfer->response.headers.clear();
    } else if (std::size_t colon = line.find(':'); colon != std::string_view::npos) {
        // Splits at the first colon only, so "Host: a:80" gives "Host" and "a:80". Repeated
        // headers are all kept in order of arrival, and the blank line that ends the block has no
        // colon and is passed over.
        transfer->response.headers.emplace_back(std::string(line.substr(0, colon)),
                                                std::string(trim_ows(line.substr(colon + 1))));
    }
    return size * count;
}

// The floor of 1 matters because curl reads 0 as no stall limit at all.
long whole_seconds(std::chrono::seconds stall) {
    return static_cast<long>(std::max<std::chrono::seconds::rep>(1, stall.count()));
}

struct EasyHandle {
    CURL* curl = curl_easy_init();
    // curl does not copy these lists, so they are owned here and freed only after the transfer.
    curl_slist* headers = nullptr;
    curl_slist* resolve = nullptr;
    ~EasyHandle() {
        curl_slist_free_all(headers);
        curl_slist_free_all(resolve);
        curl_easy_cleanup(curl);
    }
    void add_header(const std::string& line) { headers = curl_slist_append(headers, line.c_str()); }
};

// Opens the socket only for an address the request's check accepts.
curl_socket_t open_checked_socket(void* check, curlsocktype, curl_sockaddr* address) {
    // curl calls this with the resolved address of each connection it tries to open, so the check
    // judges the address itself and not the host name.
    const auto& accepts = *static_cast<const std::function<bool(const sockaddr&)>*>(check);
    if (!accepts(address->addr))
        return CURL_SOCKET_BAD;
    return ::socket(address->family, address->socktype, address->protocol);
}

// Must run after the general options, because a later setting replaces an earlier one: the
// request's CA file wins over the common one, and `https_only` narrows the two allowed schemes to
// one.
void set_guards(CURL* curl, const Request& request, curl_slist*& resolve) {
    if (!request.user_agent.empty())
        curl_easy_setopt(curl, CURLOPT_USERAGENT, request.user_agent.c_str());
    if (request.https_only)
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    if (!request.ca_file.empty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, request.ca_file.c_str());
    // The list is built through a reference to the handle owner's member, so that the owner frees
    // it.
    for (const auto& entry : request.pinned)
        resolve = curl_slist_append(resolve, entry.c_str());
    if (resolve)
        curl_easy_setopt(curl, CURLOPT_RESOLVE, resolve);
    if (request.socket_check) {
        curl_easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION, &open_checked_socket);
        curl_easy_setopt(curl, CURLOPT_OPENSOCKETDATA, &request.socket_check);
    }
    // Forces a new connection and closes it afterwards. Since it also goes past any proxy, the
    // socket check sees the server's own address.
    if (request.isolated) {
        curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
        curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L);
        curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    }
}

} // namespace

// Gives the first match, ignoring ASCII case. For a header that may repeat, such as Set-Cookie, go
// through `headers` instead.
std::optional<std::string> Response::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (text::iequals_ascii(key, name))
            return value;
    }
    return std::nullopt;
}

// Meant for a failed transfer. The connect, stall and total limits all end in the same curl code,
// so they share the timeout kind.
Error Transfer::error() const {
    ErrorKind kind =
        curl_code == CURLE_OPERATION_TIMEDOUT ? ErrorKind::timeout : ErrorKind::network;
    return fail(fmt::format("Tinklo klaida: {}", curl_text), kind);
}

struct Client::Shared {
    CURLSH* handle = nullptr;
    // One mutex for each kind of shared data, indexed by curl's enum, so that work on the DNS
    // cache does not wait for the connection cache.
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

    Shared() {
        handle = curl_share_init();
        curl_share_setopt(handle, CURLSHOPT_LOCKFUNC, &Shared::lock);
        curl_share_setopt(handle, CURLSHOPT_UNLOCKFUNC, &Shared::unlock);
        // curl passes this address back to the lock functions, so the object must not move; the
        // client keeps it behind a pointer.
        curl_share_setopt(handle, CURLSHOPT_USERDATA, this);
        curl_share_setopt(handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
        curl_share_setopt(handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }
    // curl refuses to free a share that a handle still uses, so a client must outlive its running
    // exchanges.
    ~Shared() { curl_share_cleanup(handle); }

    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
        static_cast<Shared*>(self)->locks[static_cast<std::size_t>(data)].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* self) {
        static_cast<Shared*>(self)->locks[static_cast<std::size_t>(data)].unlock();
    }
};

Client::Client(Timeouts timeouts) : timeouts_(timeouts) {
    global_init_once();
    shared_ = std::make_unique<Shared>();
}

Client::~Client() = default;

// Where a response body goes, and what the exchange adds to the handle before it starts.
struct Client::Sink {
    // A null `target` means the response's own body string, which `append_body` expects; a
    // different `write` needs its own target.
    curl_write_callback write = &append_body;
    void* target = nullptr;
    std::function<void(CURL*)> configure;
};

// Sets the options from general to specific, runs the transfer and copies out what is needed
// before the handle is destroyed. A failure is reported in the returned transfer, and an HTTP
// error status alone is not a failure unless the sink asks for that.
Transfer Client::exchange(const Request& request, Sink& sink) const {
    Transfer transfer;
    EasyHandle easy;
    if (easy.curl == nullptr) {
        transfer.curl_code = CURLE_FAILED_INIT;
        transfer.curl_text = "curl_easy_init failed";
        return transfer;
    }
    CURL* curl = easy.curl;
    std::array<char, CURL_ERROR_SIZE> detail{};
    Response& response = transfer.response;

    // Without the share an isolated request neither picks up nor leaves behind connections, DNS
    // results or TLS sessions.
    if (!request.isolated)
        curl_easy_setopt(curl, CURLOPT_SHARE, shared_->handle);
    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    // Keeps curl from using signals for timeouts, which would not work with several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, detail.data());
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    const auto ca_file = trust::ca_file();
    if (ca_file)
        curl_easy_setopt(curl, CURLOPT_CAINFO, ca_file->c_str());
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeouts_.connect.count()));
    // Only the web's two schemes: a URL from a setting never reaches file:// or another
    // protocol curl knows.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // The request's value wins over the client's, and zero turns the check off. The transfer ends
    // when its speed stays below 1 byte per second for that long, so a slow one that still moves
    // goes on.
    const std::chrono::seconds stall = request.stall.value_or(timeouts_.stall);
    if (stall.count() > 0) {
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, whole_seconds(stall));
    }
    // Covers the whole transfer. At least 1 ms is passed, because curl reads 0 as no limit.
    if (request.total)
        curl_easy_setopt(
            curl, CURLOPT_TIMEOUT_MS,
            static_cast<long>(std::max<std::chrono::milliseconds::rep>(1, request.total->count())));
    CappedBody capped{response.body, request.body_limit.value_or(0), transfer.over_limit};
    BodyReader reader{request.body ? std::string_view(*request.body) : std::string_view(),
                      request.before_body};
    // The limit applies only to bodies kept in memory; a sink with a target does its own counting.
    // A limit of 0 still counts as one and allows just an empty body.
    if (request.body_limit && !sink.target) {
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &append_capped);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &capped);
    } else {
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, sink.write);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, sink.target ? sink.target : &response.body);
    }
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &take_header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    set_guards(curl, request, easy.resolve);

    for (const auto& [name, value] : request.headers)
        easy.add_header(name + ": " + value);
    // curl adds these on its own for a body; the caller's headers are the only ones wanted.
    easy.add_header("Expect:");
    bool has_type = false;
    // Header names compare without regard to case, so "content-type" from the caller counts as
    // well.
    for (const auto& header : request.headers)
        has_type = has_type || curl_strequal(header.first.c_str(), "Content-Type") != 0;
    if (!has_type)
        easy.add_header("Content-Type:");

    if (request.method == "GET" && !request.body) {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    } else if (request.body) {
        // The read callback is needed only when someone wants to hear that the body starts;
        // otherwise curl gets the whole buffer at once.
        if (request.before_body) {
            curl_easy_setopt(curl, CURLOPT_POST, 1L);
            curl_easy_setopt(curl, CURLOPT_READFUNCTION, &BodyReader::read);
            curl_easy_setopt(curl, CURLOPT_READDATA, &reader);
            curl_easy_setopt(curl, CURLOPT_SEEKFUNCTION, &BodyReader::seek);
            curl_easy_setopt(curl, CURLOPT_SEEKDATA, &reader);
        } else {
            // curl keeps this pointer without copying. The size set below lets the body contain
            // NUL bytes.
            curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body->data());
        }
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request.body->size()));
        // Changes just the method word; a PUT with a body is still sent the way curl sends a POST.
        if (request.method != "POST")
            curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    } else {
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, easy.headers);
    // Runs last, so what the sink sets replaces the options above.
    if (sink.configure)
        sink.configure(curl);

    CURLcode code = curl_easy_perform(curl);
    // Stays 0 when no response arrived.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
    curl_off_t uploaded = 0;
    curl_easy_getinfo(curl, CURLINFO_SIZE_UPLOAD_T, &uploaded);
    response.uploaded = static_cast<std::uint64_t>(std::max<curl_off_t>(0, uploaded));
    const char* redirect = nullptr;
    // Filled when curl saw a redirect it did not follow. The string belongs to the handle, so it
    // is copied here.
    if (curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &redirect) == CURLE_OK && redirect)
        response.redirect_url = redirect;
    if (code != CURLE_OK) {
        transfer.curl_code = code;
        // The error buffer has the more specific text but may be empty; the general text for the
        // code then stands in.
        transfer.curl_text = detail[0] != '\0' ? detail.data() : curl_easy_strerror(code);
    }
    return transfer;
}

Transfer Client::perform(const Request& request) const {
    Sink sink;
    return exchange(request, sink);
}

namespace {

struct FileTarget {
    int fd = -1;
    std::uint64_t limit = 0;
    std::uint64_t written = 0;
    bool over_limit = false;
    // Saved at once, since curl's own calls may change errno before the transfer returns.
    int write_errno = 0;
};

std::size_t write_file(char* data, std::size_t size, std::size_t count, void* target) {
    auto* file = static_cast<FileTarget*>(target);
    const std::size_t total = size * count;
    // Comparing with the room left avoids the overflow that adding `total` to `written` could
    // cause; `written` never exceeds the limit.
    if (total > file->limit - file->written) {
        file->over_limit = true;
        return 0;
    }
    for (std::size_t done = 0; done < total;) {
        const ssize_t put = ::write(file->fd, data + done, total - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0) {
            file->write_errno = errno;
            return 0;
        }
        done += static_cast<std::size_t>(put);
    }
    // Counts whole chunks only. After a failed write the file may hold part of a chunk that is
    // missing from this sum.
    file->written += total;
    return total;
}

bool loopback_http_url(std::string_view url) {
    for (std::string_view host : {"http://127.0.0.1", "http://localhost", "http://[::1]"}) {
        if (url.starts_with(host) &&
            (url.size() == host.size() || url[host.size()] == ':' || url[host.size()] == '/'))
            return true;
    }
    return false;
}

} // namespace

Result<std::uint64_t> Client::download(const Request& request, int fd, std::uint64_t limit,
                                       bool loopback_http) const {
    const bool plain = loopback_http && loopback_http_url(request.url);
    if (!plain && !request.url.starts_with("https://"))
        return fail("Tinklo klaida: tik https adresai");
    // The descriptor stays the caller's: it is written from its current position and not closed,
    // and after a failure it may hold part of the data.
    FileTarget file{fd, limit};
    Sink sink{&write_file, &file, [plain](CURL* curl) {
                  curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
                  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
                  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
                  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, plain ? "http,https" : "https");
                  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
              }};
    Transfer transfer = exchange(request, sink);
    // Both stops reach curl as the same write error, so the sink's own records are looked at first
    // to give the real cause.
    if (file.over_limit)
        return fail(fmt::format("Atsisiųsta daugiau nei {} baitų", limit));
    if (file.write_errno != 0)
        return fail(fmt::format("Nepavyko įrašyti: {}", std::strerror(file.write_errno)));
    // FAILONERROR only covers statuses from 400 up. The range check catches the rest, such as a
    // 304.
    if (transfer.curl_code == CURLE_HTTP_RETURNED_ERROR ||
        (transfer.ok() && (transfer.response.status < 200 || transfer.response.status > 299)))
        return fail(fmt::format("HTTP {}", transfer.response.status), ErrorKind::status,
                    transfer.response.status);
    if (!transfer.ok())
        return transfer.error();
    return file.written;
}

// Success means that a response arrived, whatever its status; callers must look at the status
// themselves.
Result<Response> Client::send(const Request& request) const {
    Transfer transfer = perform(request);
    if (!transfer.ok())
        return transfer.error();
    return std::move(transfer.response);
}

// Created on the first call and shared by all callers, so that they reuse each other's
// connections.
Client& shared_client() {
    static Client client;
    return client;
}

} // namespace brindlet::http
