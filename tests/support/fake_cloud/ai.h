// The AI providers: Anthropic's Messages API and three OpenAI-compatible chat endpoints (OpenAI,
// Gemini's, and a custom one under /custom/v1), with their model lists. All routes are open;
// tests read the providers' own headers from the recorded requests. Answers are canned per feature,
// picked by the opening of the system text; a user text "Parašyk: X" or "Write: X" is answered with
// X; the digest gets a small reply of its shape. Replies are whole bodies, never streamed. Script
// failures through the cloud's `script`.
#pragma once

#include "fake_cloud/fake_cloud.h"

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace brindlet::fake {

class AiShare : public Share {
public:
    std::string name() const override { return "ai"; }
    void mount(FakeCloud& cloud) override;
    void reset() override;
    Reply control(const Call& call) override;

    // A system text that begins with `opening` is answered with `text`; the latest wins.
    void set_answer(std::string opening, std::string text);
    // The model ids every model list answers with.
    void set_models(std::vector<std::string> ids);

private:
    std::string answer_for(const std::string& system, const std::string& user) const;
    Reply messages(const Call& call) const;
    Reply chat(const Call& call) const;
    Reply models() const;

    mutable std::mutex mutex_;
    std::vector<std::pair<std::string, std::string>> answers_;
    std::vector<std::string> models_;
};

// The routes, for `script`, `hold` and `requests_of`.
inline constexpr const char* kAnthropicRoute = "POST /v1/messages";
inline constexpr const char* kOpenAiRoute = "POST /v1/chat/completions";
inline constexpr const char* kGeminiRoute = "POST /v1beta/openai/chat/completions";
inline constexpr const char* kCustomRoute = "POST /custom/v1/chat/completions";

} // namespace brindlet::fake
