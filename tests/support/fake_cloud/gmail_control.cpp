// The Gmail share's control routes: seeding messages and labels from outside the test.
#include "fake_cloud/eml_to_gmail.h"
#include "fake_cloud/gmail.h"
#include "fake_cloud/reply.h"
#include "util/base64.h"

namespace brindlet::fake {
namespace {

using nlohmann::json;

// A member that is absent keeps `fallback`; one of another type makes the body bad.
template <class T> bool read(const json& body, const char* key, T& out) {
    // The type check is left to the JSON library: a mismatch throws in `get`, before the
    // assignment, so `out` keeps its default when this returns false.
    auto it = body.find(key);
    if (it == body.end())
        return true;
    try {
        out = it->get<T>();
        return true;
    } catch (const json::exception&) {
        return false;
    }
}

std::optional<SeedMessage> seed_message(const json& body) {
    SeedMessage seed;
    // The chain stops at the first member of a wrong type. Absent ones keep the SeedMessage
    // defaults, so {"id":"m1"} alone yields an INBOX message with the subject "Tema".
    bool ok = read(body, "id", seed.id) && read(body, "thread_id", seed.thread_id) &&
              read(body, "labels", seed.labels) && read(body, "from", seed.from) &&
              read(body, "to", seed.to) && read(body, "subject", seed.subject) &&
              read(body, "text", seed.text) && read(body, "internal_date", seed.internal_date);
    // The id has no default, so a missing one and an explicit "" both end here.
    if (!ok || seed.id.empty())
        return std::nullopt;
    return seed;
}

std::optional<EmlSeed> eml_seed(const json& body) {
    EmlSeed seed;
    // The date goes through a local and is copied only when the body names it; otherwise an absent
    // date would overwrite the seed's own initial value with 0.
    std::int64_t date = 0;
    bool ok = read(body, "id", seed.id) && read(body, "thread_id", seed.thread_id) &&
              read(body, "labels", seed.labels) && read(body, "internal_date", date);
    if (!ok || seed.id.empty())
        return std::nullopt;
    if (body.contains("internal_date"))
        seed.internal_date = date;
    return seed;
}

// Run after the change, so that threadId comes from the stored message and historyId takes the
// change in. If the message is not found, the thread id falls back to the message id.
Reply seeded(const GmailModel& model, const std::string& id) {
    json message = model.message(id).value_or(json::object());
    return json_reply({{"id", id},
                       {"threadId", message.value("threadId", id)},
                       {"historyId", model.history_id()}});
}

} // namespace

// Routes on the method, the number of segments and the fixed words:
// /control/gmail/messages/m1/labels has five segments, with the message id in path[3]. The body is
// checked ahead of the route, so one that body_object refuses gets 400 on GET and DELETE too.
Reply GmailModel::control(const Call& call) {
    const std::vector<std::string>& path = call.segments; // control, gmail, ...
    std::optional<json> body = body_object(call);
    if (!body)
        return error_reply(400, "Invalid control body");
    const bool post = call.method == "POST";

    if (post && path.size() == 3 && path[2] == "messages") {
        // A message comes in one of four forms, tried in this order: eml_base64, eml, a ready
        // "message" resource, then the flat seed fields. With both eml members present, the
        // decoded bytes replace the plain text.
        std::string eml;
        std::string eml_base64;
        if (!read(*body, "eml", eml) || !read(*body, "eml_base64", eml_base64))
            return error_reply(400, "Invalid eml");
        // Base64 carries bytes that are no UTF-8 (a JSON string cannot).
        if (body->contains("eml_base64")) {
            Result<std::string> bytes = base64::decode_strict(eml_base64);
            if (!bytes)
                return error_reply(400, "Invalid eml_base64");
            eml = std::move(bytes).value();
        }
        // Tests for presence, not for content: an empty "eml" must reach add_eml and not fall
        // through to the flat seed fields.
        if (body->contains("eml") || body->contains("eml_base64")) {
            std::optional<EmlSeed> seed = eml_seed(*body);
            if (!seed || !add_eml(eml, *seed))
                return error_reply(400, "Invalid eml seed");
            return seeded(*this, seed->id);
        }
        if (body->contains("message")) {
            const json& message = (*body)["message"];
            // The id must be known to be a string here, because the conversion in the `seeded`
            // call below would throw on another type.
            if (!message.is_object() || !message.contains("id") || !message["id"].is_string())
                return error_reply(400, "Invalid message");
            add_message(message);
            return seeded(*this, message["id"]);
        }
        std::optional<SeedMessage> seed = seed_message(*body);
        if (!seed)
            return error_reply(400, "Invalid seed");
        add_message(gmail_message(*seed));
        return seeded(*this, seed->id);
    }
    if (call.method == "DELETE" && path.size() == 4 && path[2] == "messages") {
        remove_message(path[3]);
        return json_reply({{"historyId", history_id()}});
    }
    if (post && path.size() == 5 && path[2] == "messages" && path[4] == "labels") {
        std::vector<std::string> add;
        std::vector<std::string> remove;
        if (!read(*body, "add", add) || !read(*body, "remove", remove))
            return error_reply(400, "Invalid labels");
        // Looked up first so that an unknown id gets a 404 and change_labels is not called.
        if (!message(path[3]))
            return error_reply(404, "No such message");
        change_labels(path[3], add, remove);
        return seeded(*this, path[3]);
    }
    if (post && path.size() == 3 && path[2] == "labels") {
        if (!body->contains("id") || !body->contains("name"))
            return error_reply(400, "Invalid label");
        add_label(*body);
        return json_reply(*body);
    }
    if (call.method == "GET" && path.size() == 3 && path[2] == "sent")
        return json_reply({{"sent", sent()}});
    return error_reply(404, "No such control route");
}

} // namespace brindlet::fake
