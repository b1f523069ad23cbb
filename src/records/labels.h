// A user label of a Gmail mailbox, a mail rule, and a named text (template or
// signature).
#pragma once

#include "records/codec.h"

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

namespace brindlet::records {

struct Label {
    std::string id;
    std::string name;
    std::optional<std::string> color;
    bool operator==(const Label&) const = default;
};

template <> struct RecordDef<Label> {
    static constexpr std::string_view name = "Label";
    static constexpr auto fields =
        std::tuple{required("id", &Label::id), required("name", &Label::name),
                   defaulted("color", &Label::color)};
};

// One element of Gmail's label list; nothing when `id` or `name` is not a string.
std::optional<Label> label_from_gmail(const nlohmann::json& label);

struct Rule {
    std::string id;
    std::string field;
    std::string value;
    std::string action;
    std::string target;
    bool operator==(const Rule&) const = default;
};

template <> struct RecordDef<Rule> {
    static constexpr std::string_view name = "Rule";
    static constexpr auto fields =
        std::tuple{defaulted("id", &Rule::id), required("field", &Rule::field),
                   required("value", &Rule::value), required("action", &Rule::action),
                   required("target", &Rule::target)};
};

struct Snippet {
    std::string name;
    std::string body;
    bool operator==(const Snippet&) const = default;
};

template <> struct RecordDef<Snippet> {
    static constexpr std::string_view name = "Snippet";
    static constexpr auto fields =
        std::tuple{required("name", &Snippet::name), required("body", &Snippet::body)};
};

} // namespace brindlet::records
