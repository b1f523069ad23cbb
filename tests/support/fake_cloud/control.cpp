/*
 * Maps HTTP calls under /control onto a FakeCloud or one of its shares. control_call chooses by
 * path length: two segments go to cloud_route, longer paths to the share named by the second
 * segment, and whatever neither takes ends as a 404. The routes that read a JSON body check its
 * fields before they call the cloud, so a 400 from cloud_route leaves the cloud unchanged. The
 * counters in the replies come from separate locked reads, so requests running meanwhile can make
 * them differ slightly from each other.
 */
#include "fake_cloud/control.h"

#include "fake_cloud/reply.h"

namespace brindlet::fake {
namespace {

using nlohmann::json;

json request_json(const RecordedRequest& request) {
    json headers = json::object();
    for (const auto& [name, value] : request.headers)
        headers[name] = value;
    return {{"method", request.method},
            {"target", request.target},
            {"headers", headers},
            {"body", request.body}};
}

// The overall peak is always there; the peak of one route is added when the caller names its key,
// such as "GET /pictures/{id}".
json counts(FakeCloud& cloud, const std::optional<std::string>& route = {}) {
    json out = {{"held", cloud.held()},
                {"finished", cloud.finished()},
                {"peak_in_flight", cloud.peak_in_flight()}};
    if (route)
        out["route_peak_in_flight"] = cloud.peak_in_flight(*route);
    return out;
}

// An "id" that is missing or not a string gives nothing, and a script or gate without an id
// applies to every id of its route.
std::optional<std::string> optional_id(const json& body) {
    if (body.contains("id") && body["id"].is_string())
        return body["id"].get<std::string>();
    return std::nullopt;
}

Reply bad_body() {
    return error_reply(400, "Invalid control body");
}

// The routes that act on the cloud itself, not on one share.
std::optional<Reply> cloud_route(FakeCloud& cloud, const Call& call, const std::string& what) {
    if (call.method == "GET" && what == "requests") {
        std::optional<std::string> route = call.one("route");
        json list = json::array();
        for (const RecordedRequest& request : route ? cloud.requests_of(*route) : cloud.requests())
            list.push_back(request_json(request));
        json out = counts(cloud, route);
        out["requests"] = list;
        return json_reply(out);
    }
    if (call.method == "DELETE" && what == "requests") {
        // The finished count goes on from its old value here; reset is what sets it back to 0. A
        // later wait on "finished" must allow for that.
        cloud.clear_requests();
        cloud.reset_peak();
        return json_reply(counts(cloud));
    }
    if (call.method != "POST")
        return std::nullopt;
    // release and reset come before the body is parsed, so a POST without a body is enough for
    // them.
    if (what == "release") {
        cloud.release();
        return json_reply(counts(cloud));
    }
    if (what == "reset") {
        cloud.reset();
        return json_reply(counts(cloud));
    }
    std::optional<json> body = body_object(call);
    if (!body)
        return bad_body();
    if (what == "script") {
        // A missing field becomes JSON null and fails the type check below, while a missing
        // "times" means one reply.
        const json route = body->value("route", json());
        const json times = body->value("times", json(1));
        std::optional<Reply> reply = reply_from_json(body->value("reply", json()));
        if (!route.is_string() || !times.is_number_integer() || !reply)
            return bad_body();
        cloud.script(route.get<std::string>(), times.get<int>(), std::move(*reply),
                     optional_id(*body));
        return json_reply(json::object());
    }
    if (what == "hold") {
        const json route = body->value("route", json());
        if (!route.is_string())
            return bad_body();
        cloud.hold(route.get<std::string>(), optional_id(*body));
        return json_reply(json::object());
    }
    if (what == "wait") {
        // At least this many held or finished requests, within the cloud's own 10 s bound.
        const json held = body->value("held", json(0));
        const json finished = body->value("finished", json(0));
        if (!held.is_number_integer() || !finished.is_number_integer())
            return bad_body();
        // The predicate may call held() and finished(), which lock the cloud's mutex, because
        // wait_until lets go of it around each check. With held 2 and finished 1, both must hold
        // at the same moment.
        bool reached = cloud.wait_until([&] {
            return cloud.held() >= held.get<int>() && cloud.finished() >= finished.get<int>();
        });
        return json_reply(counts(cloud), reached ? 200 : 408);
    }
    if (what == "token") {
        const json token = body->value("token", json());
        if (!token.is_string())
            return bad_body();
        cloud.set_token(token.get<std::string>());
        return json_reply(json::object());
    }
    if (what == "delay") {
        const json ms = body->value("ms", json());
        // Refuses -5, 1.5 and "5" alike; 250 makes later calls pause for 250 ms.
        if (!ms.is_number_unsigned())
            return bad_body();
        cloud.set_delay(std::chrono::milliseconds(ms.get<std::int64_t>()));
        return json_reply(json::object());
    }
    return std::nullopt;
}

} // namespace

Reply control_call(FakeCloud& cloud, const Call& call) {
    const std::vector<std::string>& path = call.segments;
    if (path.size() == 2) {
        if (std::optional<Reply> reply = cloud_route(cloud, call, path[1]))
            return *reply;
    } else if (path.size() > 2) {
        if (Share* share = cloud.share_named(path[1])) {
            // Handled here and not by the share, because reset_share also drops the scripts and
            // gates on the share's routes.
            if (path.size() == 3 && path[2] == "reset" && call.method == "POST") {
                cloud.reset_share(*share);
                return json_reply(json::object());
            }
            return share->control(call);
        }
    }
    return error_reply(404, "No such control route");
}

} // namespace brindlet::fake
