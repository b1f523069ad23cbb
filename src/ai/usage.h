// One usage record per provider call, priced and queued for the scheduler's flush.
#pragma once

#include "accounts/settings.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace brindlet::ai {

struct Prices {
    double input = 0; // US dollars per million tokens
    double output = 0;
};

// The price row of a provider and model: the first row whose text the ASCII lower-cased model
// holds.
Prices price_of(accounts::AiProvider provider, std::string_view model);

// A reported cost wins over the price table (a reported 0 too).
double usage_cost(accounts::AiProvider provider, std::string_view model, std::int64_t input_tokens,
                  std::int64_t output_tokens, std::optional<double> cost);

// Queues the row; never touches a database and cannot fail.
void record_ai_usage(const accounts::AiConfig& config, std::int64_t input_tokens,
                     std::int64_t output_tokens, std::optional<double> cost_usd, bool ok);

} // namespace brindlet::ai
