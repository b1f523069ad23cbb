// A search's words as the full-text index reads its prefix phrases ("word"*): each word's one
// token, and whether a message's indexed texts hold a token starting with each. A page can then
// take the hits of its rarest word from the index and test the other words on the few messages
// it meets, instead of the index merging the whole list of a common word.
#pragma once

#include "db/rowid_set.h"
#include "db/sqlite.h"
#include "util/result.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brindlet::db {

// The token of each word of a search (as search_words splits it), as the index tokenizes the
// phrase; nothing when a word makes other than one token, whose phrase this cannot test.
std::optional<std::vector<std::string>> word_prefixes(std::string_view search);

// The indexed texts of a message, in the index's column order: subject, from, to, body.
using IndexedTexts = std::array<std::string_view, 4>;

// Which of the prefixes start some token of the texts; nothing when the tokenizer failed.
std::optional<std::vector<bool>> prefixes_found(const IndexedTexts& texts,
                                                const std::vector<std::string>& prefixes);

// Whether every prefix starts some token of the texts, as the phrases' AND matches; nothing
// when the tokenizer failed.
std::optional<bool> holds_prefixes(const IndexedTexts& texts,
                                   const std::vector<std::string>& prefixes);

// The hits of a search of several words as the index's hits of its rarest word, each confirmed
// to hold the others when first tested; nothing for a search of fewer words or of words this
// cannot test. The set reads each message's texts through conn, so it is used on conn only.
Result<std::optional<RowidSet>> rarest_word_hits(Connection& conn, std::string_view search);

} // namespace brindlet::db
