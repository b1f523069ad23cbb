// A thread as prompt material, the signature and style rules of the writing prompts, and the
// split of a composed reply into subject and body.
#pragma once

#include "accounts/settings.h"
#include "records/attachment.h"
#include "records/results.h"
#include "records/views.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brindlet::ai {

// "name (12 KB)", or nothing for an inline picture or a blank file name.
std::optional<std::string> attachment_label(const records::Attachment& attachment);

// "\nPriedai: " and the labels, or "" when there is none.
std::string attachment_line(const records::MessageView& message);

std::string render_message_for_ai(const records::MessageView& message);

// The last 10 messages, oldest first, as blocks joined by a blank line.
std::string render_thread_for_ai(const std::vector<records::MessageView>& messages);

std::string auto_signature_instruction(const accounts::AiConfig& config);

// "\n\nMano rašymo stilius (laikykis jo):\n" and the trimmed guide, or "" without one.
std::string style_section(const accounts::AiConfig& config);

// The user's name, or `fallback` when it is empty.
std::string name_or(const accounts::AiConfig& config, std::string_view fallback);

// "TEMA: …\n---\n…" split; anything else is all body.
records::AiText parse_compose_reply(std::string_view reply);

} // namespace brindlet::ai
