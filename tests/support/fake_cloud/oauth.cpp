/*
 * Plays the authorization servers of Google and Microsoft for a PKCE code flow. `authorize` stores
 * a grant under a new code and redirects with it; the token routes redeem that code through
 * `check_code`, or take a refresh token, and issue new tokens. Codes, refresh tokens, claims and
 * the failure switches sit behind one mutex, which the private helpers expect their caller to
 * hold. A Microsoft access token is also registered with the introspection share, under the login
 * name found in the claims.
 */
#include "fake_cloud/oauth.h"

#include "fake_cloud/introspect.h"
#include "fake_cloud/reply.h"
#include "util/url.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <sodium.h>

namespace brindlet::fake {
namespace {

const RegisterShare registered([] { return std::make_unique<OAuthShare>(); });

nlohmann::json default_claims() {
    return {{"email", "ms.user@example.com"}, {"name", "MS User"}, {"tid", "9188040d"}};
}

std::string base64url(const std::string& bytes) {
    // The length libsodium reports counts the terminating zero, so the string is cut back after
    // encoding: a 32-byte digest reserves 44 characters and keeps 43.
    std::string out(
        sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    out.resize(std::strlen(out.c_str()));
    return out;
}

std::string s256(const std::string& verifier) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(verifier.data()),
                       verifier.size());
    return base64url(std::string(reinterpret_cast<const char*>(digest), sizeof digest));
}

std::multimap<std::string, std::string> form_of(const Call& call) {
    std::multimap<std::string, std::string> form;
    for (auto& [name, value] : url::form_parse(call.body))
        form.emplace(name, value);
    return form;
}

// An absent field reads as "", so callers treat a missing and an empty one alike.
std::string field(const std::multimap<std::string, std::string>& form, const std::string& name) {
    auto found = form.find(name);
    return found == form.end() ? std::string() : found->second;
}

Reply oauth_error(const std::string& error, const std::string& description) {
    return json_reply({{"error", error}, {"error_description", description}}, 400);
}

// The mailbox the claims name, as a client logs in with it: the first of email,
// preferred_username and upn holding "@", trimmed and lower-cased.
std::string login_name(const nlohmann::json& claims) {
    for (const char* name : {"email", "preferred_username", "upn"}) {
        auto found = claims.find(name);
        if (found == claims.end() || !found->is_string())
            continue;
        std::string text = found->get<std::string>();
        // For a text of blanks only, the first erase empties the string; the second then starts at
        // npos + 1, which is 0, and does nothing.
        text.erase(0, text.find_first_not_of(" \t"));
        text.erase(text.find_last_not_of(" \t") + 1);
        std::transform(text.begin(), text.end(), text.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (text.find('@') != std::string::npos)
            return text;
    }
    return {};
}

Reply redirect(const std::string& target) {
    Reply reply;
    reply.status = 302;
    reply.content_type = "text/plain";
    reply.headers = {{"Location", target}};
    return reply;
}

} // namespace

std::vector<std::pair<std::string, std::string>> form_fields(const std::string& body) {
    return url::form_parse(body);
}

void OAuthShare::mount(FakeCloud& cloud) {
    // Kept for the token routes, which ask the cloud for its access token and for the
    // introspection share.
    cloud_ = &cloud;
    reset();
    cloud.mount_open("GET /o/oauth2/v2/auth",
                     [this](const Call& call) { return authorize(call, false); });
    cloud.mount_open("POST /token", [this](const Call& call) { return google_token(call); });
    cloud.mount_open("POST /revoke",
                     [](const Call&) { return json_reply(nlohmann::json::object()); });
    cloud.mount_open("GET /common/oauth2/v2.0/authorize",
                     [this](const Call& call) { return authorize(call, true); });
    cloud.mount_open("POST /common/oauth2/v2.0/token",
                     [this](const Call& call) { return ms_token(call); });
}

// The serial counter is left running, so codes and tokens issued after a reset differ from those
// handed out before it.
void OAuthShare::reset() {
    std::lock_guard lock(mutex_);
    codes_.clear();
    refresh_.clear();
    claims_ = default_claims();
    authorize_error_.reset();
    inactive_ = false;
    no_refresh_ = false;
}

Reply OAuthShare::control(const Call& call) {
    if (call.method != "POST" || call.segments.size() != 3)
        return error_reply(400,
                           "Want POST /control/oauth/<claims|authorize_error|inactive|no_refresh>");
    const std::string& what = call.segments[2];
    std::optional<nlohmann::json> body = body_object(call);
    // A missing or unfit body makes its branch fail and ends in the 400 below. The last two
    // switches need no body and can only be turned on from here; `reset` turns them off again.
    if (what == "claims" && body) {
        set_claims(*body);
    } else if (what == "authorize_error" && body &&
               body->value("error", nlohmann::json()).is_string()) {
        const nlohmann::json description = body->value("error_description", nlohmann::json());
        set_authorize_error((*body)["error"], description.is_string()
                                                  ? std::optional<std::string>(description)
                                                  : std::nullopt);
    } else if (what == "inactive") {
        set_inactive(true);
    } else if (what == "no_refresh") {
        set_no_refresh(true);
    } else {
        return error_reply(400, "Unknown oauth control");
    }
    return json_reply(nlohmann::json::object());
}

void OAuthShare::set_claims(nlohmann::json claims) {
    std::lock_guard lock(mutex_);
    claims_ = std::move(claims);
}

void OAuthShare::set_authorize_error(std::string error, std::optional<std::string> description) {
    std::lock_guard lock(mutex_);
    authorize_error_.emplace(std::move(error), std::move(description));
}

void OAuthShare::set_inactive(bool inactive) {
    std::lock_guard lock(mutex_);
    inactive_ = inactive;
}

void OAuthShare::set_no_refresh(bool none) {
    std::lock_guard lock(mutex_);
    no_refresh_ = none;
}

// Both token routes look in this one list, so a token added here works for either provider.
void OAuthShare::add_refresh_token(const std::string& token) {
    std::lock_guard lock(mutex_);
    refresh_.push_back(token);
}

std::vector<std::string> OAuthShare::refresh_tokens() const {
    std::lock_guard lock(mutex_);
    return refresh_;
}

Reply OAuthShare::authorize(const Call& call, bool microsoft) {
    const std::string redirect_uri = call.one("redirect_uri").value_or("");
    const std::string state = call.one("state").value_or("");
    // An absent code_challenge_method compares unequal to "S256" and is refused as well. Past this
    // test, code_challenge is known to be present and can be dereferenced below.
    if (redirect_uri.empty() || call.one("code_challenge_method") != "S256" ||
        !call.one("code_challenge"))
        return error_reply(400, "authorize wants redirect_uri and an S256 code_challenge");
    std::lock_guard lock(mutex_);
    url::FormPairs query;
    // The error is not used up by one request: authorize calls keep failing with it until `reset`.
    // No code is issued meanwhile.
    if (authorize_error_) {
        query.emplace_back("error", authorize_error_->first);
        if (authorize_error_->second)
            query.emplace_back("error_description", *authorize_error_->second);
    } else {
        const std::string code = "code-" + std::to_string(++serial_);
        codes_[code] = Grant{*call.one("code_challenge"), redirect_uri, microsoft};
        query.emplace_back("code", code);
    }
    // Sent back with a code and with an error alike, so the client can match either answer to its
    // request.
    query.emplace_back("state", state);
    return redirect(redirect_uri + "?" + url::form_serialize(query));
}

// Returns the refusal, or nullopt when the code is good. The caller must hold the mutex.
std::optional<Reply> OAuthShare::check_code(const std::multimap<std::string, std::string>& form,
                                            bool microsoft) {
    auto grant = codes_.find(field(form, "code"));
    // A code brought to the other provider's token route is refused but not spent, as the erase
    // comes later.
    if (grant == codes_.end() || grant->second.microsoft != microsoft)
        return oauth_error("invalid_grant", "Unknown authorization code");
    // Copied because the erase destroys the stored grant. The erase comes before the checks, so a
    // wrong verifier or redirect_uri also uses up the code.
    const Grant found = grant->second;
    codes_.erase(grant); // a code is good once
    if (s256(field(form, "code_verifier")) != found.challenge)
        return oauth_error("invalid_grant", "PKCE verification failed");
    if (field(form, "redirect_uri") != found.redirect_uri)
        return oauth_error("invalid_grant", "redirect_uri mismatch");
    return std::nullopt;
}

// Called with the mutex already held; locking it again here would deadlock, as std::mutex is not
// recursive.
std::string OAuthShare::issue_refresh(const std::string& prefix) {
    std::string token = prefix + std::to_string(++serial_);
    refresh_.push_back(token);
    return token;
}

Reply OAuthShare::google_token(const Call& call) {
    const auto form = form_of(call);
    const std::string grant = field(form, "grant_type");
    // Fetched before locking, which keeps the call into the cloud outside this share's mutex.
    const std::string access = cloud_->token();
    std::lock_guard lock(mutex_);
    if (grant == "authorization_code") {
        if (auto refused = check_code(form, false))
            return *refused;
        return json_reply({{"access_token", access},
                           {"expires_in", 3599},
                           {"refresh_token", issue_refresh("fake-google-refresh-")},
                           {"scope", "https://www.googleapis.com/auth/gmail.modify"},
                           {"token_type", "Bearer"}});
    }
    // Unlike the Microsoft route, this leaves the refresh token in the list and returns no new
    // one, so the same token can be used repeatedly.
    if (grant == "refresh_token") {
        if (std::find(refresh_.begin(), refresh_.end(), field(form, "refresh_token")) ==
            refresh_.end())
            return oauth_error("invalid_grant", "Token has been expired or revoked.");
        return json_reply(
            {{"access_token", access}, {"expires_in", 3599}, {"token_type", "Bearer"}});
    }
    return oauth_error("unsupported_grant_type", grant);
}

Reply OAuthShare::ms_token(const Call& call) {
    const auto form = form_of(call);
    const std::string grant = field(form, "grant_type");
    // A unique_lock, because the mutex has to be released before the call into the introspection
    // share at the end.
    std::unique_lock lock(mutex_);
    if (grant == "authorization_code") {
        if (auto refused = check_code(form, true))
            return *refused;
    } else if (grant == "refresh_token") {
        auto old = std::find(refresh_.begin(), refresh_.end(), field(form, "refresh_token"));
        if (old == refresh_.end())
            return oauth_error("invalid_grant", "AADSTS70000: refresh token is not valid");
        refresh_.erase(old); // rotation: the old one is spent
    } else {
        return oauth_error("unsupported_grant_type", grant);
    }
    const std::string access = "ms-access-" + std::to_string(++serial_);
    // The id_token is an unsigned JWT: header and claims in base64url, then a dot with an empty
    // signature after it.
    nlohmann::json reply = {{"access_token", access},
                            {"expires_in", 3600},
                            {"token_type", "Bearer"},
                            {"id_token", base64url(R"({"alg":"none","typ":"JWT"})") + "." +
                                             base64url(claims_.dump()) + "."}};
    // With no_refresh_ set, a refresh still spends the old token but brings no replacement, so the
    // client is left without one.
    if (!no_refresh_)
        reply["refresh_token"] = issue_refresh("ms-refresh-");
    // Both values are taken while the lock is held, since another thread may change the switch or
    // the claims once it is released.
    const bool active = !inactive_;
    const std::string user = login_name(claims_);
    lock.unlock();
    // When inactive, the client still receives its access token, but it is not registered, so
    // introspection answers {"active":false} for it. Registering comes before the reply, so the
    // token is known by the time the client can use it.
    if (active)
        cloud_->share<IntrospectShare>().allow(access, user);
    return json_reply(reply);
}

} // namespace brindlet::fake
