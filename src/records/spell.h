// The answer of a spell check.
#pragma once

#include "records/codec.h"

#include <string>
#include <vector>

namespace brindlet::records {

struct SpellResult {
    std::string lang; // the best-fitting language, "" when none accepted a word
    std::vector<std::string> bad;
    bool operator==(const SpellResult&) const = default;
};

template <> struct RecordDef<SpellResult> {
    static constexpr std::string_view name = "SpellResult";
    static constexpr auto fields =
        std::tuple{required("lang", &SpellResult::lang), required("bad", &SpellResult::bad)};
};

} // namespace brindlet::records
