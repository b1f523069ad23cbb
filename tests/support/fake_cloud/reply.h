// Replies and request bodies as JSON, for the shares and the control routes.
#pragma once

#include "fake_cloud/fake_cloud.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace brindlet::fake {

Reply json_reply(const nlohmann::json& value, int status = 200);
// The error body Google's APIs send: {"error": {"code", "message"}}.
Reply error_reply(int status, const std::string& message);

// {"status", "body" (text) or "json" (any value), "content_type", "headers": {name: value},
//  "pieces": [{"after_ms", "bytes"}], "cut"}; nothing when a member has the wrong type.
std::optional<Reply> reply_from_json(const nlohmann::json& value);

// The body of a call as a JSON object; nothing when it is not one.
std::optional<nlohmann::json> body_object(const Call& call);

} // namespace brindlet::fake
