// The OAuth 2.0 token introspection endpoint (RFC 7662) the test Dovecot's oauth2 passdb asks:
// POST /introspect with the form field "token" answers {"active":true,"username":…} for a
// token it was given and {"active":false} for any other. An open route, as the real endpoint
// is reached with the form alone. Tokens come in process (`allow`) or, from another process,
// through POST /control/introspect/tokens {"token":…,"username":…}.
#pragma once

#include "fake_cloud/fake_cloud.h"

#include <map>
#include <mutex>
#include <string>

namespace brindlet::fake {

class IntrospectShare : public Share {
public:
    std::string name() const override { return "introspect"; }
    void mount(FakeCloud& cloud) override;
    void reset() override;
    Reply control(const Call& call) override;

    void allow(const std::string& token, const std::string& username);
    void forget(const std::string& token);

private:
    Reply introspect(const Call& call) const;

    mutable std::mutex mutex_;
    std::map<std::string, std::string> users_; // token -> username
};

// "http://127.0.0.1:P/introspect", for DovecotOptions::introspection_url.
std::string introspection_url(const FakeCloud& cloud);

} // namespace brindlet::fake
