/*
 * Turns one parsed Gmail label into a Label, rejecting it without a usable identifier and name but
 * tolerating a bad colour.
 */
#include "records/labels.h"

namespace brindlet::records {

std::optional<Label> label_from_gmail(const nlohmann::json& label) {
    if (!label.is_object())
        return std::nullopt;
    auto id = label.find("id");
    auto name = label.find("name");
    // Each end test comes before its dereference, because an end iterator must not be
    // dereferenced.
    if (id == label.end() || !id->is_string() || name == label.end() || !name->is_string())
        return std::nullopt;
    Label out{id->get<std::string>(), name->get<std::string>(), std::nullopt};
    auto color = label.find("color");
    if (color != label.end() && color->is_object()) {
        auto bg = color->find("backgroundColor");
        if (bg != color->end() && bg->is_string())
            out.color = bg->get<std::string>();
    }
    return out;
}

} // namespace brindlet::records
