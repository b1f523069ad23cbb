/*
 * Turns one provider call into a usage row with a cost in US dollars and queues it. The cost is
 * the provider's own figure when there is one; otherwise the model name picks a row from fixed
 * price tables and the token counts are multiplied by it. The tables are constants, so pricing
 * needs no set-up.
 */
#include "ai/usage.h"

#include "db/usage.h"
#include "util/text.h"

#include <array>
#include <chrono>
#include <string>
#include <utility>

namespace brindlet::ai {
namespace {

using accounts::AiProvider;

struct PriceRow {
    std::array<std::string_view, 2> names; // either matches; "" stands for no second name
    Prices prices;
};

// Rows are tried in order and the first hit wins, so the order within a table matters. lower has
// to be lower-case already, because the names are and the search is case-sensitive.
template <std::size_t N>
Prices first_match(const std::array<PriceRow, N>& rows, Prices otherwise, std::string_view lower) {
    for (const auto& row : rows)
        for (std::string_view name : row.names)
            if (!name.empty() && lower.find(name) != std::string_view::npos)
                return row.prices;
    return otherwise;
}

std::int64_t now_ms() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    // A clock set before 1970 gives 0 instead of a negative time.
    return ms < 0 ? 0 : ms;
}

} // namespace

Prices price_of(AiProvider provider, std::string_view model) {
    static constexpr std::array<PriceRow, 3> kClaude{
        {{{"haiku", ""}, {0.10, 0.50}}, {{"opus", ""}, {4, 20}}, {{"fable", "mythos"}, {10, 50}}}};
    static constexpr std::array<PriceRow, 2> kOpenAi{
        {{{"nano", ""}, {0.05, 0.40}}, {{"mini", ""}, {0.25, 2}}}};
    // "lite" stands before "flash" so that a name holding both, such as "flash-lite", gets the
    // lite price of 0.10 and 0.40.
    static constexpr std::array<PriceRow, 2> kGemini{
        {{{"lite", ""}, {0.10, 0.40}}, {{"flash", ""}, {0.30, 2.50}}}};
    const std::string lower = text::ascii_lower(model);
    switch (provider) {
    case AiProvider::api:
    case AiProvider::claude_code:
        return first_match(kClaude, {2, 10}, lower);
    case AiProvider::openai:
        return first_match(kOpenAi, {1.25, 10}, lower);
    case AiProvider::gemini:
        return first_match(kGemini, {1.25, 10}, lower);
    // No table for these: their calls cost 0 unless a cost is reported.
    case AiProvider::codex:
    case AiProvider::custom:
        break;
    }
    return {};
}

double usage_cost(AiProvider provider, std::string_view model, std::int64_t input_tokens,
                  std::int64_t output_tokens, std::optional<double> cost) {
    if (cost)
        return *cost;
    const Prices prices = price_of(provider, model);
    // Prices are per million tokens. At 2 and 10 dollars, 3000 input and 500 output tokens give
    // (6000 + 5000) / 1,000,000 = 0.011 dollars.
    return (static_cast<double>(input_tokens) * prices.input +
            static_cast<double>(output_tokens) * prices.output) /
           1'000'000.0;
}

void record_ai_usage(const accounts::AiConfig& config, std::int64_t input_tokens,
                     std::int64_t output_tokens, std::optional<double> cost_usd, bool ok) {
    db::AiUsageRow row;
    row.feature = config.feature;
    row.provider = std::string(accounts::provider_id(config.provider));
    row.model = config.model;
    row.ts = now_ms();
    row.input_tokens = input_tokens;
    row.output_tokens = output_tokens;
    row.cost_usd = usage_cost(config.provider, config.model, input_tokens, output_tokens, cost_usd);
    // Failed calls are queued like the others and differ only in this flag.
    row.ok = ok;
    db::enqueue_ai_usage(std::move(row));
}

} // namespace brindlet::ai
