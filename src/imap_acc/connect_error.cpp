#include "imap_acc/connect_error.h"

#include <cerrno>
#include <cstddef>
#include <fmt/format.h>
#include <linux/tcp.h> // tcp_info with tcpi_bytes_received, which glibc's copy lacks
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

namespace brindlet::imap_acc {

Error connect_error(ConnectStage stage, std::string_view host, int port, std::string_view detail,
                    ErrorKind kind) {
    switch (stage) {
    case ConnectStage::resolve:
        if (detail.empty())
            return fail(fmt::format("Nerastas serveris {}", host), kind);
        return fail(fmt::format("Nerastas serveris {}: {}", host, detail), kind);
    case ConnectStage::connect:
        return fail(fmt::format("Nepavyko prisijungti prie {}:{}: {}", host, port, detail), kind);
    case ConnectStage::tls:
        return fail(fmt::format("TLS klaida: {}", detail), kind);
    case ConnectStage::login:
        return fail(fmt::format("Neteisingas vartotojas arba slaptažodis ({})", detail),
                    ErrorKind::auth);
    }
    return fail(std::string(detail), kind);
}

namespace {

// A server that answered anything at all (a plain-text greeting to a TLS hello) and then closed
// is no silent hang-up.
bool heard_anything(int fd) {
    tcp_info info{};
    socklen_t length = sizeof info;
    if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0 ||
        length < offsetof(tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received)
        return false;
    // The peer's FIN takes one sequence number and is counted as a byte.
    return info.tcpi_bytes_received > 1;
}

} // namespace

bool peer_hung_up(int fd) {
    if (heard_anything(fd))
        return false;
    pollfd pfd{fd, POLLIN | POLLRDHUP, 0};
    if (::poll(&pfd, 1, 0) <= 0)
        return false;
    if ((pfd.revents & (POLLHUP | POLLRDHUP | POLLERR)) != 0)
        return true;
    char byte = 0;
    const auto n = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return n == 0 || (n < 0 && (errno == ECONNRESET || errno == EPIPE));
}

} // namespace brindlet::imap_acc
