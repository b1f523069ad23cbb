// Command inputs built by the front end's dialogs: a calendar event and one
// earlier turn of an AI conversation. (The IMAP mailbox input lives with the
// account records in accounts.h.)
#pragma once

#include "records/codec.h"

#include <optional>
#include <string>
#include <vector>

namespace brindlet::records {

struct NewEvent {
    std::string title;
    std::string description;
    std::string location;
    bool all_day = false;
    std::string start;
    std::string end;
    std::string time_zone;
    std::vector<std::string> attendees;
    bool meet = false;
    std::optional<std::string> color;
    std::optional<std::string> category;
    bool operator==(const NewEvent&) const = default;
};

template <> struct RecordDef<NewEvent> {
    using E = NewEvent;
    static constexpr std::string_view name = "NewEvent";
    static constexpr auto fields =
        std::tuple{required("title", &E::title),          defaulted("description", &E::description),
                   defaulted("location", &E::location),   defaulted("all_day", &E::all_day),
                   required("start", &E::start),          required("end", &E::end),
                   defaulted("time_zone", &E::time_zone), defaulted("attendees", &E::attendees),
                   defaulted("meet", &E::meet),           defaulted("color", &E::color),
                   defaulted("category", &E::category)};
};

struct AskTurn {
    std::string q;
    std::string a;
    bool operator==(const AskTurn&) const = default;
};

template <> struct RecordDef<AskTurn> {
    static constexpr std::string_view name = "AskTurn";
    static constexpr auto fields =
        std::tuple{required("q", &AskTurn::q), required("a", &AskTurn::a)};
};

} // namespace brindlet::records
