/*
 * Answers AI chat and model-list requests with canned text. The two chat handlers differ only in
 * how they read the body and shape the reply: each reduces a request to a system text and a user
 * text, and answer_for picks the answer from those. Scripted answers and model ids come in through
 * control or the setters and last until reset. One mutex guards both lists, since a handler may
 * read them while a test changes them.
 */
#include "fake_cloud/ai.h"

#include "fake_cloud/reply.h"

#include <nlohmann/json.hpp>

namespace brindlet::fake {
namespace {

const RegisterShare registered([] { return std::make_unique<AiShare>(); });

using Json = nlohmann::json;

// models() sends this list as it stands, repeat and "models/" prefix included, so a client gets
// four entries with three distinct ids.
const std::vector<std::string> kDefaultModels{"gpt-5-mini", "models/gemini-2.5-flash",
                                              "text-embedding-3-small", "gpt-5-mini"};

std::string text_of(const Json& value) {
    return value.is_string() ? value.get<std::string>() : std::string();
}

// The digest's reply shape, so its dialog has something to show without a script.
constexpr const char* kDigestAnswer =
    R"({"summary": "Vienas laiškas laukia atsakymo.", "answered": [], )"
    R"("open": [{"t": "T1", "text": "Atsakyti dėl pasiūlymo"}], "dev_tasks": [], )"
    R"("billing": [{"t": "T1", "text": "Svetainės darbai", "amount": "100 EUR"}], "other": ""})";

} // namespace

void AiShare::mount(FakeCloud& cloud) {
    cloud.mount_open(kAnthropicRoute, [this](const Call& call) { return messages(call); });
    for (const char* route : {kOpenAiRoute, kGeminiRoute, kCustomRoute})
        cloud.mount_open(route, [this](const Call& call) { return chat(call); });
    for (const char* route :
         {"GET /v1/models", "GET /v1beta/openai/models", "GET /custom/v1/models"})
        cloud.mount_open(route, [this](const Call&) { return models(); });
}

void AiShare::reset() {
    std::lock_guard lock(mutex_);
    answers_.clear();
    models_.clear();
}

Reply AiShare::control(const Call& call) {
    std::optional<Json> body = body_object(call);
    if (call.method == "POST" && call.segments.size() == 3 && body) {
        // On a non-const object operator[] adds a missing key as null, so these type tests turn
        // down absent fields as well as wrong types.
        if (call.segments[2] == "answers" && (*body)["opening"].is_string() &&
            (*body)["text"].is_string()) {
            set_answer((*body)["opening"], (*body)["text"]);
            return json_reply(Json::object());
        }
        if (call.segments[2] == "models" && (*body)["ids"].is_array()) {
            set_models((*body)["ids"].get<std::vector<std::string>>());
            return json_reply(Json::object());
        }
    }
    return error_reply(400, "Want POST /control/ai/answers {opening, text} or models {ids}");
}

// Older pairs stay behind the new one and still match where it does not: after "You" and then "You
// are", the system text "You are kind" gets the second answer and "You may" the first.
void AiShare::set_answer(std::string opening, std::string text) {
    std::lock_guard lock(mutex_);
    answers_.insert(answers_.begin(), {std::move(opening), std::move(text)});
}

void AiShare::set_models(std::vector<std::string> ids) {
    std::lock_guard lock(mutex_);
    models_ = std::move(ids);
}

// Scripted answers come before the built-in ones, so a test can override even the echo and the
// digest. The lock covers only the scan; the text is copied out before it is released.
std::string AiShare::answer_for(const std::string& system, const std::string& user) const {
    {
        std::lock_guard lock(mutex_);
        for (const auto& [opening, text] : answers_)
            if (system.starts_with(opening))
                return text;
    }
    for (std::string prefix : {"Parašyk: ", "Write: "})
        if (user.starts_with(prefix))
            return user.substr(prefix.size());
    if (system.find("\"dev_tasks\": [") != std::string::npos)
        return kDigestAnswer;
    return "Gerai";
}

Reply AiShare::messages(const Call& call) const {
    const Json body = Json::parse(call.body, nullptr, false);
    if (!body.is_object() || !body["messages"].is_array() || body["messages"].empty())
        return json_reply({{"type", "error"}, {"error", {{"message", "bad body"}}}}, 400);
    const std::string text =
        answer_for(text_of(body["system"]), text_of(body["messages"][0]["content"]));
    return json_reply({{"content", Json::array({{{"type", "text"}, {"text", text}}})},
                       {"usage",
                        {{"input_tokens", 10},
                         {"cache_read_input_tokens", 0},
                         {"cache_creation_input_tokens", 0},
                         {"output_tokens", 5}}}});
}

Reply AiShare::chat(const Call& call) const {
    const Json body = Json::parse(call.body, nullptr, false);
    // Texts are taken by position, system first and user second, without looking at roles; one
    // message or three get a 400.
    if (!body.is_object() || !body["messages"].is_array() || body["messages"].size() != 2)
        return json_reply({{"error", {{"message", "bad body"}}}}, 400);
    const std::string text = answer_for(text_of(body["messages"][0]["content"]),
                                        text_of(body["messages"][1]["content"]));
    return json_reply({{"choices", Json::array({{{"message", {{"content", text}}}}})},
                       {"usage", {{"prompt_tokens", 10}, {"completion_tokens", 5}}}});
}

// An empty models_ means the defaults, so set_models({}) brings them back rather than serving an
// empty list.
Reply AiShare::models() const {
    std::lock_guard lock(mutex_);
    Json data = Json::array();
    for (const auto& id : models_.empty() ? kDefaultModels : models_)
        data.push_back({{"id", id}, {"object", "model"}});
    return json_reply({{"object", "list"}, {"data", data}});
}

} // namespace brindlet::fake
