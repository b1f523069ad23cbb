// The OAuth 2.0 token introspection endpoint (RFC 7662) the test Dovecot's oauth2 passdb asks:
// POST /introspect with the form field "token" answers {"active":true,"username":…} for a
// token it was given and {"active":false} for any other. Open route, as a real introspection
// endpoint reached with the form alone. Tokens come in process (`allow`) or, from outside the
// test process, through POST /control/introspect/tokens {"token":…,"username":…}.
#pragma once

#include "fake_cloud/fake_cloud.h"

#include <map>
#include <mutex>
#include <string>

namespace brindlet::fake {

class IntrospectShare {
public:
    // Mounts its routes on the cloud, which must outlive it.
    explicit IntrospectShare(FakeCloud& cloud);

    void allow(const std::string& token, const std::string& username);
    void forget(const std::string& token);
    // "http://127.0.0.1:P/introspect", for DovecotOptions::introspection_url.
    std::string url() const;

private:
    Reply introspect(const Call& call) const;
    Reply control(const Call& call);

    FakeCloud& cloud_;
    mutable std::mutex mutex_;
    std::map<std::string, std::string> users_; // token -> username
};

} // namespace brindlet::fake
