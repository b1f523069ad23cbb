// The failures of opening a connection to a mail server, one text per stage, so that IMAP and
// SMTP name the same cause the same way: the name not found, the server not reached (refused,
// timed out, or hung up before a word of TLS), TLS refused, the login refused.
#pragma once

#include "util/result.h"

#include <string_view>

namespace brindlet::imap_acc {

enum class ConnectStage { resolve, connect, tls, login };

// "Nerastas serveris {host}[: {detail}]", "Nepavyko prisijungti prie {host}:{port}: {detail}",
// "TLS klaida: {detail}", "Neteisingas vartotojas arba slaptažodis ({detail})"; the kind is
// `auth` for the login, else the given one.
Error connect_error(ConnectStage stage, std::string_view host, int port, std::string_view detail,
                    ErrorKind kind = ErrorKind::network);

// The text of a peer that hung up during the TLS handshake.
inline constexpr std::string_view kHungUp = "the server closed the connection";

// A TLS handshake on `fd` failed: true when the server closed or reset the connection without
// sending a byte, which is a connection failure, not a TLS one. Reads nothing from the socket.
bool peer_hung_up(int fd);

} // namespace brindlet::imap_acc
