// Spell checking: the chosen languages (lt and en built in, the others downloaded once into
// the dictionary folder), the check of a text's words and suggestions for one word.
#pragma once

#include "records/spell.h"
#include "spell/dictionary.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brindlet::http {
class Client;
}

namespace brindlet::spell {

using Language = std::pair<std::string, DictionaryPtr>;

// The package version of a supported code ("" for the built-in ones), nothing otherwise.
std::optional<std::string_view> package_version(std::string_view code);

// Cached, built-in or read from the dictionary folder; nothing when it cannot be used.
DictionaryPtr load_dictionary(std::string_view code);
// The languages that load, in the given order.
std::vector<Language> ensure_dictionary(const std::vector<std::string>& codes);
// The active list, or lt and en while it is empty.
std::vector<Language> loaded_dictionaries();

// Downloads what is missing (from `base`, the CDN's origin) and makes the list active; its
// dictionaries load at the first check or suggestion. A language that cannot be used is passed
// over.
void spell_set_langs(const http::Client& client, const std::string& base,
                     const std::vector<std::string>& langs);

bool skip_word(std::string_view word);
records::SpellResult spell_check_words(const std::vector<std::string>& words);
std::vector<std::string> spell_suggestions(const std::string& word, std::string_view lang);

} // namespace brindlet::spell
