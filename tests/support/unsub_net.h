// The one-click network of the tests: only the listed names resolve, 127.0.0.1 counts as
// public beside the program's own policy (127.0.0.2 stays refused), and the given CA is trusted.
#pragma once

#include "state/mailbox_state.h"
#include "unsub/url_check.h"

#include <arpa/inet.h>
#include <cstring>
#include <map>
#include <netinet/in.h>
#include <string>

namespace brindlet::testing {

inline state::OneClickNet unsub_test_net(std::string ca_file,
                                         std::map<std::string, std::string> names) {
    state::OneClickNet net;
    net.ca_file = std::move(ca_file);
    net.resolve = [names = std::move(names)](
                      const std::string& host) -> Result<std::vector<sockaddr_storage>> {
        auto it = names.find(host);
        if (it == names.end())
            return fail("Nepavyko susisiekti su siuntėju: unknown test name", ErrorKind::network);
        sockaddr_storage out{};
        auto* in = reinterpret_cast<sockaddr_in*>(&out);
        in->sin_family = AF_INET;
        ::inet_pton(AF_INET, it->second.c_str(), &in->sin_addr);
        return std::vector<sockaddr_storage>{out};
    };
    net.address_ok = [](const sockaddr& address) {
        if (address.sa_family == AF_INET) {
            sockaddr_in in{};
            std::memcpy(&in, &address, sizeof in);
            if (ntohl(in.sin_addr.s_addr) == INADDR_LOOPBACK)
                return true;
        }
        return unsub::is_public_address(address);
    };
    return net;
}

} // namespace brindlet::testing
