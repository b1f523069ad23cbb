// Google's and Microsoft's OAuth 2.0 endpoints at their published paths, open routes as the
// real ones are: authorize (records the query, answers 302 to redirect_uri with code and state,
// or with a scripted error), token (checks S256, the redirect URI and refresh tokens) and
// Google's revoke. Google's access token is the one the Gmail routes accept (set_token);
// Microsoft's are fresh each time, active at the introspection share unless marked inactive,
// with an unsigned ID token carrying the scripted claims and a rotating refresh token.
//
// Control routes (POST, JSON bodies): /control/oauth/claims {claims object},
// /control/oauth/authorize_error {"error", "error_description"?}, /control/oauth/inactive,
// /control/oauth/no_refresh.
#pragma once

#include "fake_cloud/fake_cloud.h"

#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace brindlet::fake {

class OAuthShare : public Share {
public:
    std::string name() const override { return "oauth"; }
    void mount(FakeCloud& cloud) override;
    void reset() override;
    Reply control(const Call& call) override;

    // The claims of Microsoft's next ID tokens (default: email "ms.user@example.com").
    void set_claims(nlohmann::json claims);
    // The next authorize redirects carry this error instead of a code.
    void set_authorize_error(std::string error, std::optional<std::string> description);
    // Microsoft access tokens issued from now on are unknown to the introspection share.
    void set_inactive(bool inactive);
    // Microsoft token replies leave out the refresh token.
    void set_no_refresh(bool none);
    // Refresh tokens the token routes accept; sign-ins add theirs.
    void add_refresh_token(const std::string& token);
    std::vector<std::string> refresh_tokens() const;

private:
    struct Grant {
        std::string challenge;
        std::string redirect_uri;
        bool microsoft = false;
    };
    Reply authorize(const Call& call, bool microsoft);
    Reply google_token(const Call& call);
    Reply ms_token(const Call& call);
    // The code's check; the error reply when it fails.
    std::optional<Reply> check_code(const std::multimap<std::string, std::string>& form,
                                    bool microsoft);
    std::string issue_refresh(const std::string& prefix);

    FakeCloud* cloud_ = nullptr;
    mutable std::mutex mutex_;
    std::map<std::string, Grant> codes_;
    std::vector<std::string> refresh_;
    nlohmann::json claims_;
    std::optional<std::pair<std::string, std::optional<std::string>>> authorize_error_;
    bool inactive_ = false;
    bool no_refresh_ = false;
    int serial_ = 0;
};

// The form fields of a recorded request body, in order.
std::vector<std::pair<std::string, std::string>> form_fields(const std::string& body);

} // namespace brindlet::fake
