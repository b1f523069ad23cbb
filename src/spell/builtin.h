// The texts of the two dictionaries built into the program.
#pragma once

#include <string_view>

namespace brindlet::spell {

struct BuiltinTexts {
    std::string_view aff;
    std::string_view dic;
};

// lt and en; empty texts for any other code.
BuiltinTexts builtin_dictionary(std::string_view code);

} // namespace brindlet::spell
