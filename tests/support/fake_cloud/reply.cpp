/*
 * Turns JSON into scripted replies and request bodies into JSON objects, and builds the JSON
 * replies the shares send. Malformed input is answered with an empty optional, so a caller can
 * send its own error reply.
 */
#include "fake_cloud/reply.h"

namespace brindlet::fake {

using nlohmann::json;

Reply json_reply(const json& value, int status) {
    return {status, value.dump()};
}

// error_reply(404, "no manifest") has status 404 and the body {"error":{"code":404,"message":"no
// manifest"}}.
Reply error_reply(int status, const std::string& message) {
    return json_reply({{"error", {{"code", status}, {"message", message}}}}, status);
}

namespace {

bool read_pieces(const json& list, std::vector<Piece>& pieces) {
    if (!list.is_array())
        return false;
    for (const json& item : list) {
        // An item that is no object becomes null here, and null fails the type checks below.
        const json after = item.is_object() ? item.value("after_ms", json(0)) : json();
        const json bytes = item.is_object() ? item.value("bytes", json("")) : json();
        if (!after.is_number_unsigned() || !bytes.is_string())
            return false;
        pieces.push_back(
            {std::chrono::milliseconds(after.get<std::int64_t>()), bytes.get<std::string>()});
    }
    return true;
}

} // namespace

std::optional<Reply> reply_from_json(const json& value) {
    if (!value.is_object())
        return std::nullopt;
    Reply reply;
    // The defaults are json values, not an int or a string, so value() hands back whatever type
    // the member has. A wrong type is then found by the check below instead of throwing.
    const json status = value.value("status", json(200));
    const json body = value.value("body", json(""));
    const json type = value.value("content_type", json(reply.content_type));
    const json headers = value.value("headers", json::object());
    if (!status.is_number_integer() || !body.is_string() || !type.is_string() ||
        !headers.is_object())
        return std::nullopt;
    reply.status = status.get<int>();
    // "json" wins over "body" when both are given, but "body" must still be a string.
    reply.body = value.contains("json") ? value["json"].dump() : body.get<std::string>();
    reply.content_type = type.get<std::string>();
    for (const auto& [name, header] : headers.items()) {
        if (!header.is_string())
            return std::nullopt;
        reply.headers.emplace_back(name, header.get<std::string>());
    }
    if (value.contains("pieces") && !read_pieces(value["pieces"], reply.pieces))
        return std::nullopt;
    if (value.contains("cut")) {
        if (!value["cut"].is_number_unsigned())
            return std::nullopt;
        reply.cut = value["cut"].get<std::size_t>();
    }
    return reply;
}

std::optional<json> body_object(const Call& call) {
    // Parsing with exceptions off gives a discarded value for bad text, which is no object either.
    // An empty body counts as {}.
    json body = call.body.empty() ? json::object() : json::parse(call.body, nullptr, false);
    if (!body.is_object())
        return std::nullopt;
    return body;
}

} // namespace brindlet::fake
