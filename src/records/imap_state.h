// What an IMAP account remembers between synchronisations: the server mailbox
// of each role and how far each has been fetched (setting `imap_state`).
#pragma once

#include "records/codec.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace brindlet::records {

struct Folder {
    std::string name;
    std::uint32_t validity = 0;
    std::uint32_t last_uid = 0;
    bool operator==(const Folder&) const = default;
};

template <> struct RecordDef<Folder> {
    static constexpr std::string_view name = "Folder";
    static constexpr auto fields =
        std::tuple{required("name", &Folder::name), required("validity", &Folder::validity),
                   required("last_uid", &Folder::last_uid)};
};

struct State {
    std::map<std::string, std::string> names; // role -> server mailbox
    std::map<std::string, Folder> folders;    // role -> synchronisation mark
    bool operator==(const State&) const = default;
};

template <> struct RecordDef<State> {
    static constexpr std::string_view name = "State";
    static constexpr auto fields =
        std::tuple{required("names", &State::names), required("folders", &State::folders)};
};

// The load never fails: a missing or broken text is an empty State.
State read_state_or_empty(std::string_view text);

} // namespace brindlet::records
