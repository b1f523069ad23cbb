/*
 * Keeps a table from token to username and answers introspection requests from it. Entries come in
 * through `allow`, called in process or by the control route, and leave through `forget` or
 * `reset`. Requests and changes may run on different threads, so each access to the table takes
 * the share's mutex.
 */
#include "fake_cloud/introspect.h"

#include "fake_cloud/reply.h"

#include <httplib.h>

namespace brindlet::fake {
namespace {

const RegisterShare registered([] { return std::make_unique<IntrospectShare>(); });

} // namespace

void IntrospectShare::mount(FakeCloud& cloud) {
    cloud.mount_open("POST /introspect", [this](const Call& call) { return introspect(call); });
}

void IntrospectShare::reset() {
    std::lock_guard lock(mutex_);
    users_.clear();
}

Reply IntrospectShare::control(const Call& call) {
    std::optional<nlohmann::json> body = body_object(call);
    // The order of the tests matters: the segment count guards segments[2], and `!body` guards the
    // dereferences after it.
    if (call.method != "POST" || call.segments.size() != 3 || call.segments[2] != "tokens" ||
        !body || !body->value("token", nlohmann::json()).is_string() ||
        !body->value("username", nlohmann::json()).is_string())
        return error_reply(400, "Want POST /control/introspect/tokens {token, username}");
    allow((*body)["token"], (*body)["username"]);
    return json_reply(nlohmann::json::object());
}

void IntrospectShare::allow(const std::string& token, const std::string& username) {
    std::lock_guard lock(mutex_);
    users_[token] = username;
}

void IntrospectShare::forget(const std::string& token) {
    std::lock_guard lock(mutex_);
    users_.erase(token);
}

Reply IntrospectShare::introspect(const Call& call) const {
    httplib::Params form;
    httplib::detail::parse_query_text(call.body, form);
    auto token = form.find("token");
    // Held until the reply is built, since `user` points into the table and a concurrent `forget`
    // would invalidate it.
    std::lock_guard lock(mutex_);
    // A form without a token takes the same path as an unknown token and gets {"active":false},
    // not an error.
    auto user = token == form.end() ? users_.end() : users_.find(token->second);
    if (user == users_.end())
        return json_reply({{"active", false}});
    return json_reply({{"active", true}, {"username", user->second}});
}

std::string introspection_url(const FakeCloud& cloud) {
    return cloud.url() + "/introspect";
}

} // namespace brindlet::fake
