#include "fake_cloud/introspect.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

namespace brindlet::fake {

IntrospectShare::IntrospectShare(FakeCloud& cloud) : cloud_(cloud) {
    cloud.mount_open("POST /introspect", [this](const Call& call) { return introspect(call); });
    cloud.mount_open("POST /control/introspect/tokens",
                     [this](const Call& call) { return control(call); });
}

void IntrospectShare::allow(const std::string& token, const std::string& username) {
    std::lock_guard lock(mutex_);
    users_[token] = username;
}

void IntrospectShare::forget(const std::string& token) {
    std::lock_guard lock(mutex_);
    users_.erase(token);
}

std::string IntrospectShare::url() const {
    return cloud_.url() + "/introspect";
}

Reply IntrospectShare::introspect(const Call& call) const {
    httplib::Params form;
    httplib::detail::parse_query_text(call.body, form);
    auto token = form.find("token");
    std::lock_guard lock(mutex_);
    auto user = token == form.end() ? users_.end() : users_.find(token->second);
    if (user == users_.end())
        return {200, R"({"active":false})"};
    return {200, nlohmann::json{{"active", true}, {"username", user->second}}.dump()};
}

Reply IntrospectShare::control(const Call& call) {
    nlohmann::json body = nlohmann::json::parse(call.body, nullptr, false);
    if (!body.is_object() || !body.value("token", nlohmann::json()).is_string() ||
        !body.value("username", nlohmann::json()).is_string())
        return {400, R"({"error":"want {\"token\":…,\"username\":…}"})"};
    allow(body["token"], body["username"]);
    return {200, "{}"};
}

} // namespace brindlet::fake
