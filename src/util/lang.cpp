/*
 * Finds a language name by exact, case-sensitive match in a fixed table; the returned view points
 * at a literal and stays valid throughout the run.
 */
#include "util/lang.h"

#include <array>
#include <utility>

namespace brindlet::lang {

std::string_view summary_language_name(std::string_view code) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kNames = {{
        {"en", "anglų"},
        {"de", "vokiečių"},
        {"fr", "prancūzų"},
        {"es", "ispanų"},
        {"pl", "lenkų"},
        {"lv", "latvių"},
        {"et", "estų"},
        {"it", "italų"},
        {"pt", "portugalų"},
        {"nl", "olandų"},
        {"sv", "švedų"},
        {"da", "danų"},
        {"nb", "norvegų"},
        {"uk", "ukrainiečių"},
    }};
    for (const auto& [c, name] : kNames)
        if (c == code)
            return name;
    // "EN" and an empty code end here too, just like "lt".
    return "lietuvių";
}

} // namespace brindlet::lang
