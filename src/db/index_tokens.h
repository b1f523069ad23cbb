// The full-text index's tokens of a message, made ahead of its write on any thread, so the
// write transaction files them instead of tokenizing under the writer lock: tokenizing was
// about half of an IMAP batch's write.
//
// Every connection replaces the index's tokenizer by one that hands over such tokens when the
// text it is given is exactly the text they were made from, and tokenizes as before otherwise.
// The index holds the same entries either way.
#pragma once

#include "records/views.h"
#include "util/result.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct sqlite3;

namespace brindlet::db {

// One text's tokens, each as the tokenizer passes it on: its bytes, flags and source range.
struct TextTokens {
    struct Token {
        std::uint32_t end = 0; // of its bytes in `chars`; it starts where the one before ends
        int flags = 0;
        int source_start = 0;
        int source_end = 0;
        bool operator==(const Token&) const = default;
    };
    std::size_t source_size = 0;
    std::size_t source_hash = 0;
    std::string chars;
    std::vector<Token> tokens;
    bool operator==(const TextTokens&) const = default;
};

// The indexed texts of a row, in the index's column order: subject, from, to, body.
class IndexTokens {
public:
    // Tokenizes on the calling thread with the index's own tokenizer.
    static IndexTokens of(const records::MessageView& message);
    // Whether these were made from this message's indexed texts.
    bool made_from(const records::MessageView& message) const;
    const std::array<TextTokens, 4>& columns() const { return columns_; }

private:
    std::array<TextTokens, 4> columns_;
};

// One text through the index's tokenizer, as a document is tokenized.
TextTokens tokenize_for_index(std::string_view text);

// Each token of one text through the index's tokenizer, until on_token returns false; false
// when the tokenizer could not be had or failed before that.
bool for_each_index_token(std::string_view text,
                          const std::function<bool(std::string_view token)>& on_token);

// While alive, writes of `message` on this thread take its tokens from `tokens` (ignored when
// they were made from other texts).
class IndexTokensInUse {
public:
    IndexTokensInUse(const records::MessageView& message, const IndexTokens& tokens);
    ~IndexTokensInUse();
    IndexTokensInUse(const IndexTokensInUse&) = delete;
    IndexTokensInUse& operator=(const IndexTokensInUse&) = delete;
};

// Puts the replacing tokenizer on a freshly opened connection.
Status install_index_tokenizer(sqlite3* db);

} // namespace brindlet::db
