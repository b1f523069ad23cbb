/*
 * Builds the text pieces that prompts are made of and takes a composed reply apart again. A thread
 * is rendered message by message, each with its headers, attachment line and shortened body inside
 * a <laiskas> block. The signature, style and name helpers depend only on the settings passed in,
 * and the functions here keep no state.
 */
#include "ai/render.h"

#include "ai/text.h"
#include "util/text.h"

#include <fmt/format.h>

namespace brindlet::ai {

std::optional<std::string> attachment_label(const records::Attachment& attachment) {
    const std::string_view name = text::trim(attachment.filename);
    if (attachment.content_id || name.empty())
        return std::nullopt;
    // 1048576 bytes is one MB: 1572864 prints "1.5 MB" and 20480 prints "20 KB". Below 1024 bytes
    // the whole-number division gives 0, so it is raised to "1 KB".
    const double megabytes = static_cast<double>(attachment.size) / 1048576.0;
    const std::string size =
        megabytes >= 1.0 ? fmt::format("{:.1f} MB", megabytes)
                         : fmt::format("{} KB", std::max<std::int64_t>(1, attachment.size / 1024));
    return fmt::format("{} ({})", name, size);
}

std::string attachment_line(const records::MessageView& message) {
    std::string labels;
    for (const auto& attachment : message.attachments)
        if (auto label = attachment_label(attachment))
            labels += (labels.empty() ? "" : ", ") + *label;
    return labels.empty() ? std::string() : "\nPriedai: " + labels;
}

// attachment_line brings its own leading newline, so a message without listed attachments gets no
// empty line among its headers. The body is cut to 6000 after ai_body_text has run, so the limit
// applies to the processed text.
std::string render_message_for_ai(const records::MessageView& m) {
    return "<laiskas>\nNuo: " + m.from_addr + "\nKam: " + m.to_addr + "\nData: " + m.date +
           "\nTema: " + m.subject + attachment_line(m) + "\n\n" +
           truncate_chars(ai_body_text(m.body_text), 6000) + "\n</laiskas>";
}

std::string render_thread_for_ai(const std::vector<records::MessageView>& messages) {
    // Compared before subtracting because the sizes are unsigned. With 14 messages it starts at
    // index 4 and renders 4 to 13; input must already be oldest first.
    const std::size_t first = messages.size() > 10 ? messages.size() - 10 : 0;
    std::string out;
    for (std::size_t i = first; i < messages.size(); ++i) {
        if (i > first)
            out += "\n\n";
        out += render_message_for_ai(messages[i]);
    }
    return out;
}

std::string auto_signature_instruction(const accounts::AiConfig& config) {
    // With this marker the model is told to write no sign-off, as one is added automatically;
    // otherwise the signature, or the user's name when it is empty, goes into the prompt.
    if (config.signature == "__AUTO_SIGNATURE__")
        return "Parašo ir atsisveikinimo su vardu NErašyk – jie pridedami automatiškai. Baik "
               "paskutiniu turinio sakiniu.";
    return "Pabaigoje parašyk šį parašą (jei tuščias – tik vardą):\n" +
           (config.signature.empty() ? config.user_name : config.signature);
}

std::string style_section(const accounts::AiConfig& config) {
    const std::string_view guide = text::trim(config.style_guide);
    if (guide.empty())
        return {};
    return "\n\nMano rašymo stilius (laikykis jo):\n" + std::string(guide);
}

std::string name_or(const accounts::AiConfig& config, std::string_view fallback) {
    return config.user_name.empty() ? std::string(fallback) : config.user_name;
}

records::AiText parse_compose_reply(std::string_view reply) {
    if (reply.starts_with("TEMA:")) {
        // The search starts after the five characters of "TEMA:". Without a rule line the whole
        // reply, prefix included, becomes the body.
        const std::size_t rule = reply.find("\n---", 5);
        if (rule != std::string_view::npos) {
            std::string_view body = reply.substr(rule + 4);
            // A body of line feeds alone gives npos, which the minimum turns into the full length,
            // leaving an empty body.
            body.remove_prefix(std::min(body.find_first_not_of('\n'), body.size()));
            return {std::string(text::trim(reply.substr(5, rule - 5))),
                    std::string(text::trim(body))};
        }
    }
    return {"", std::string(reply)};
}

} // namespace brindlet::ai
