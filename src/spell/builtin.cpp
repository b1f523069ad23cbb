/*
 * Places four dictionary files in the program's read-only data through the assembler and hands
 * them out as string views by language code. Each file lies between a start and an end symbol, and
 * the distance between the two is its length. The views point straight into the program image, so
 * nothing is copied or freed and they stay valid until the process ends.
 */
#include "spell/builtin.h"

// The npm packages' files, embedded whole at build time.
#define BRINDLET_EMBED(name, file)                                                                 \
    asm(".section .rodata\n"                                                                       \
        ".balign 16\n"                                                                             \
        ".global " #name "_start\n" #name "_start:\n"                                              \
        ".incbin \"" file "\"\n"                                                                   \
        ".global " #name "_end\n" #name "_end:\n"                                                  \
        ".previous\n")

BRINDLET_EMBED(brindlet_dict_lt_aff, BRINDLET_DICT_LT "/index.aff");
BRINDLET_EMBED(brindlet_dict_lt_dic, BRINDLET_DICT_LT "/index.dic");
BRINDLET_EMBED(brindlet_dict_en_aff, BRINDLET_DICT_EN "/index.aff");
BRINDLET_EMBED(brindlet_dict_en_dic, BRINDLET_DICT_EN "/index.dic");

extern "C" {
// Declared as arrays so that each name stands for the symbol's address; a pointer declaration
// would read the file's first bytes as an address.
extern const char brindlet_dict_lt_aff_start[], brindlet_dict_lt_aff_end[];
extern const char brindlet_dict_lt_dic_start[], brindlet_dict_lt_dic_end[];
extern const char brindlet_dict_en_aff_start[], brindlet_dict_en_aff_end[];
extern const char brindlet_dict_en_dic_start[], brindlet_dict_en_dic_end[];
}

namespace brindlet::spell {
namespace {

std::string_view between(const char* start, const char* end) {
    // .incbin adds no terminating zero, so the data must not be used as a C string.
    return {start, static_cast<std::size_t>(end - start)};
}

} // namespace

BuiltinTexts builtin_dictionary(std::string_view code) {
    if (code == "lt")
        return {between(brindlet_dict_lt_aff_start, brindlet_dict_lt_aff_end),
                between(brindlet_dict_lt_dic_start, brindlet_dict_lt_dic_end)};
    if (code == "en")
        return {between(brindlet_dict_en_aff_start, brindlet_dict_en_aff_end),
                between(brindlet_dict_en_dic_start, brindlet_dict_en_dic_end)};
    // load_dictionary takes an empty aff as the sign to look in the dictionary folder.
    return {};
}

} // namespace brindlet::spell
