/*
 * Settles at start-up whether this process is the first, with a socket to reach a running instance
 * and a file lock to decide which of several new ones may bind it. acquire tries the socket, then
 * the lock, and tries the socket again while another process holds the lock. In the first
 * instance, listen attaches the socket to the main loop, and accept_one answers a later launch
 * with one byte once its message decodes. Both sides depend on encode and decode agreeing on the
 * byte layout.
 */
#include "platform/linux/single_instance.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <fmt/format.h>
#include <glib-unix.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace brindlet::platform::linux_desktop {
namespace {

constexpr std::size_t kMaxMessage = 1 << 20;
constexpr int kLockTries = 100;
constexpr auto kLockPause = std::chrono::milliseconds(20);
constexpr char kAck = 'k';

// Highest byte first, as take_u32 in decode reads it: 258 becomes the bytes 0, 0, 1, 2.
void put_u32(std::string& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out += static_cast<char>((v >> shift) & 0xFF);
}

void put_text(std::string& out, std::string_view text) {
    put_u32(out, static_cast<std::uint32_t>(text.size()));
    out += text;
}

bool fill_address(const std::filesystem::path& path, sockaddr_un& address) {
    const std::string text = path.string();
    // One byte is kept for the closing NUL: with Linux's 108-byte sun_path, 107 characters fit and
    // 108 are refused.
    if (text.size() >= sizeof address.sun_path)
        return false;
    address = {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return true;
}

bool send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

void set_timeout(int fd, int option) {
    // Two seconds for each blocking call, not for the whole exchange.
    timeval tv{2, 0};
    ::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv);
}

// 0: handed over; otherwise the errno of the failed connect.
int hand_over(const sockaddr_un& address, const Launch& launch) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return errno;
    int result = 0;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        result = errno;
    } else {
        set_timeout(fd, SO_RCVTIMEO);
        set_timeout(fd, SO_SNDTIMEO);
        char ack = 0;
        // The receiver reads until end of stream, so the write side is shut down after sending;
        // without that it would answer only after its own read timed out, about when this side
        // gives up.
        bool sent = send_all(fd, SingleInstance::encode(launch));
        ::shutdown(fd, SHUT_WR);
        result = sent && ::recv(fd, &ack, 1, 0) == 1 && ack == kAck ? 0 : ECONNREFUSED;
    }
    ::close(fd);
    return result;
}

} // namespace

// Arguments {"p", "-x"} and folder "/" give 20 bytes: the count 2, then the length and text of
// each, 4 + 5 + 6 + 5.
std::string SingleInstance::encode(const Launch& launch) {
    std::string body;
    put_u32(body, static_cast<std::uint32_t>(launch.args.size()));
    for (const auto& arg : launch.args)
        put_text(body, arg);
    put_text(body, launch.cwd);
    return body;
}

Result<Launch> SingleInstance::decode(std::string_view bytes) {
    auto take_u32 = [&bytes]() -> std::optional<std::uint32_t> {
        if (bytes.size() < 4)
            return std::nullopt;
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v = (v << 8) | static_cast<unsigned char>(bytes[static_cast<std::size_t>(i)]);
        bytes.remove_prefix(4);
        return v;
    };
    auto take_text = [&]() -> std::optional<std::string> {
        auto length = take_u32();
        if (!length || *length > bytes.size())
            return std::nullopt;
        std::string text(bytes.substr(0, *length));
        bytes.remove_prefix(*length);
        return text;
    };
    auto count = take_u32();
    // Each argument needs at least its four length bytes, so a count above the number of bytes
    // left cannot be true and is refused before the loop.
    if (!count || *count > bytes.size())
        return fail("malformed launch message");
    Launch launch;
    for (std::uint32_t i = 0; i < *count; ++i) {
        auto arg = take_text();
        if (!arg)
            return fail("malformed launch message");
        launch.args.push_back(std::move(*arg));
    }
    auto cwd = take_text();
    if (!cwd || !bytes.empty())
        return fail("malformed launch message");
    launch.cwd = std::move(*cwd);
    return launch;
}

std::unique_ptr<SingleInstance> SingleInstance::acquire(const std::filesystem::path& runtime_dir,
                                                        const Launch& launch) {
    std::unique_ptr<SingleInstance> self(new SingleInstance());
    self->socket_path_ = runtime_dir / "instance.sock";
    sockaddr_un address{};
    if (!fill_address(self->socket_path_, address))
        return self; // unavailable: the caller logs it
    if (hand_over(address, launch) == 0) {
        self->role_ = Role::handed_over;
        return self;
    }
    const auto lock_path = runtime_dir / "instance.lock";
    // The descriptor stays open because closing it would drop the lock; the kernel also drops it
    // when the process dies, so a leftover lock file blocks nobody.
    self->lock_fd_ = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (self->lock_fd_ < 0)
        return self;
    // Another first launch may hold the lock while it binds: wait for its socket.
    for (int attempt = 0; ::flock(self->lock_fd_, LOCK_EX | LOCK_NB) != 0; ++attempt) {
        // 100 pauses of 20 ms make about two seconds, plus the time spent in hand_over; after that
        // the role stays unavailable.
        if (attempt == kLockTries)
            return self;
        std::this_thread::sleep_for(kLockPause);
        if (hand_over(address, launch) == 0) {
            self->role_ = Role::handed_over;
            return self;
        }
    }
    ::unlink(self->socket_path_.c_str()); // a stale socket of an instance that is gone
    // bind fails on an existing path, hence the unlink above, which only the lock's holder
    // reaches.
    self->listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (self->listen_fd_ < 0 ||
        ::bind(self->listen_fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) !=
            0 ||
        ::listen(self->listen_fd_, 8) != 0)
        return self;
    self->role_ = Role::first;
    return self;
}

void SingleInstance::listen(std::function<void(Launch)> on_second_instance) {
    if (role_ != Role::first || source_id_ != 0)
        return;
    on_second_ = std::move(on_second_instance);
    source_id_ = g_unix_fd_add(
        listen_fd_, G_IO_IN,
        [](gint, GIOCondition, gpointer self) -> gboolean {
            static_cast<SingleInstance*>(self)->accept_one();
            return G_SOURCE_CONTINUE;
        },
        this);
}

void SingleInstance::accept_one() {
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
        return;
    ucred peer{};
    socklen_t length = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != ::getuid()) {
        ::close(fd);
        return;
    }
    set_timeout(fd, SO_RCVTIMEO);
    set_timeout(fd, SO_SNDTIMEO);
    std::string bytes;
    char buffer[4096];
    // A message cut short by a timeout or the size limit lacks bytes that its lengths promise, so
    // decode rejects it.
    while (bytes.size() <= kMaxMessage) {
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    auto launch = decode(bytes);
    // The answer goes out before the callback runs, so the other process need not wait for it.
    if (launch)
        (void)send_all(fd, std::string_view(&kAck, 1));
    ::close(fd);
    if (launch && on_second_)
        on_second_(std::move(launch).value());
}

SingleInstance::~SingleInstance() {
    if (source_id_ != 0)
        g_source_remove(source_id_);
    // The socket goes while the lock is still held; the other way round, this could delete the
    // socket of a new first instance.
    if (listen_fd_ >= 0) {
        ::close(listen_fd_);
        ::unlink(socket_path_.c_str());
    }
    if (lock_fd_ >= 0)
        ::close(lock_fd_);
}

} // namespace brindlet::platform::linux_desktop
