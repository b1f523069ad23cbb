/*
 * Serves a scripted manifest and published package bytes from memory. Tests in the same process
 * fill the two stores with set_manifest and publish; another process goes through control, which
 * parses the body and ends in the same two methods. The open GET routes only read the stores, and
 * reset empties both. One mutex guards the stores and is taken by the routes, the setters and
 * reset.
 */
#include "fake_cloud/release.h"

#include "fake_cloud/reply.h"
#include "util/base64.h"

namespace brindlet::fake {
namespace {

const RegisterShare registered([] { return std::make_unique<ReleaseShare>(); });

} // namespace

void ReleaseShare::mount(FakeCloud& cloud) {
    cloud.mount_open("GET /latest.json", [this](const Call&) {
        std::lock_guard lock(mutex_);
        return manifest_.value_or(error_reply(404, "no manifest"));
    });
    cloud.mount_open("GET /packages/{id}", [this](const Call& call) {
        std::lock_guard lock(mutex_);
        // The path splits at its slashes, so for /packages/app-1 segments[0] is "packages" and
        // segments[1] the id "app-1".
        auto package = packages_.find(call.segments[1]);
        if (package == packages_.end())
            return error_reply(404, "no such package");
        return Reply{200, package->second, "application/octet-stream"};
    });
}

void ReleaseShare::reset() {
    std::lock_guard lock(mutex_);
    manifest_.reset();
    packages_.clear();
}

// Holds no lock itself: the setters take the mutex, which is not recursive. A body that parses but
// does not convert, such as bad base64, falls through to the 400 at the end.
Reply ReleaseShare::control(const Call& call) {
    std::optional<nlohmann::json> body = body_object(call);
    const std::string what = call.segments.size() == 3 ? call.segments[2] : "";
    if (call.method == "POST" && what == "manifest" && body) {
        if (auto reply = reply_from_json(*body)) {
            set_manifest(std::move(*reply));
            return json_reply(nlohmann::json::object());
        }
    }
    // The null default makes a missing member fail is_string() just as one of the wrong type does.
    if (call.method == "POST" && what == "packages" && body &&
        body->value("id", nlohmann::json()).is_string() &&
        body->value("base64", nlohmann::json()).is_string()) {
        if (auto bytes = base64::decode_strict((*body)["base64"].get<std::string>())) {
            publish((*body)["id"], std::move(*bytes));
            return json_reply(nlohmann::json::object());
        }
    }
    return error_reply(400, "Want POST /control/release/manifest {reply} or "
                            "/control/release/packages {id, base64}");
}

void ReleaseShare::set_manifest(Reply reply) {
    std::lock_guard lock(mutex_);
    manifest_ = std::move(reply);
}

void ReleaseShare::publish(const std::string& id, std::string bytes) {
    std::lock_guard lock(mutex_);
    packages_[id] = std::move(bytes);
}

std::string package_url(const FakeCloud& cloud, const std::string& id) {
    return cloud.url() + "/packages/" + id;
}

} // namespace brindlet::fake
