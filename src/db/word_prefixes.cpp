/*
 * Narrows a search of two or more words by asking the full-text index for one word and testing the
 * others on the message texts. The search becomes single-token prefixes, a sample of the newest
 * messages shows which prefix is rarest, and the index lists the messages holding that one. The
 * returned set carries a test that reads a candidate's texts and looks for the remaining prefixes.
 * Sampling and that later test share one statement and one matching routine, and an empty optional
 * means throughout that the question could not be settled this way.
 */
#include "db/word_prefixes.h"

#include "db/index_tokens.h"
#include "db/thread_list.h"

#include <algorithm>
#include <fmt/format.h>
#include <memory>

namespace brindlet::db {

namespace {

// The token texts of one tokenized text.
std::vector<std::string_view> token_texts(const TextTokens& made) {
    // The views point into made.chars, so made must outlive the result.
    std::vector<std::string_view> out;
    std::uint32_t start = 0;
    for (const auto& token : made.tokens) {
        // A token stores just its end, and the previous end is its start: chars "foobar" with ends
        // 3 and 6 gives "foo" and "bar".
        out.emplace_back(made.chars.data() + start, token.end - start);
        start = token.end;
    }
    return out;
}

// Keeps "could not be told" apart from "no". An empty list of prefixes gives true.
std::optional<bool> all_found(const std::optional<std::vector<bool>>& found) {
    if (!found)
        return std::nullopt;
    return std::all_of(found->begin(), found->end(), [](bool f) { return f; });
}

// Messages whose texts tell which word is rarest: the newest ones.
constexpr int kSample = 32;

// The indexed texts of a message by rowid; false when no message has it.
class TextReader {
public:
    static Result<TextReader> prepare(Connection& conn) {
        BRINDLET_TRY_ASSIGN(auto stmt,
                            Statement::cached(conn, "SELECT subject, from_addr, to_addr, "
                                                    "body_text FROM messages WHERE rowid = ?1"));
        return TextReader(std::move(stmt));
    }

    // Which prefixes the message holds; nothing when that could not be told.
    std::optional<std::vector<bool>> found(std::int64_t rowid,
                                           const std::vector<std::string>& prefixes) {
        switch (read(rowid)) {
        case Read::failed:
            return std::nullopt;
        case Read::missing:
            return std::vector<bool>(prefixes.size(), false);
        case Read::read:
            break;
        }
        return prefixes_found(texts(), prefixes);
    }

    // Whether the message holds every prefix; nothing when that could not be told.
    std::optional<bool> holds(std::int64_t rowid, const std::vector<std::string>& prefixes) {
        switch (read(rowid)) {
        case Read::failed:
            return std::nullopt;
        case Read::missing:
            return false;
        case Read::read:
            break;
        }
        return all_found(prefixes_found(texts(), prefixes));
    }

private:
    enum class Read { failed, missing, read };

    Read read(std::int64_t rowid) {
        // SQLite refuses to bind on a statement that has been stepped and not reset, so the reset
        // comes first.
        if (!stmt_.reset() || !stmt_.bind_int64(1, rowid))
            return Read::failed;
        auto row = stmt_.step();
        if (!row)
            return Read::failed;
        return *row ? Read::read : Read::missing;
    }

    // Valid only after read() returned Read::read, while the statement still stands on that row;
    // use the views before the next read().
    IndexedTexts texts() const {
        return {stmt_.column_view(0), stmt_.column_view(1), stmt_.column_view(2),
                stmt_.column_view(3)};
    }

    explicit TextReader(Statement stmt) : stmt_(std::move(stmt)) {}
    Statement stmt_;
};

// The word that the fewest of the newest messages hold (the longer of equals).
Result<std::size_t> rarest_word(Connection& conn, TextReader& reader,
                                const std::vector<std::string>& prefixes) {
    std::vector<std::int64_t> newest;
    BRINDLET_TRY(query(conn,
                       fmt::format("SELECT rowid FROM messages ORDER BY internal_date DESC "
                                   "LIMIT {}",
                                   kSample),
                       [&](const Statement& row) { newest.push_back(row.column_int64(0)); }));
    std::vector<int> held(prefixes.size(), 0);
    // A message whose texts could not be told adds to no word's count, so it does not sway the
    // choice.
    for (auto rowid : newest) {
        const auto found = reader.found(rowid, prefixes);
        for (std::size_t i = 0; found && i < prefixes.size(); ++i)
            held[i] += (*found)[i] ? 1 : 0;
    }
    // With counts 5, 2, 2 and lengths 4, 3, 6 the choice moves from index 0 to 1 on the lower
    // count, then to 2 on the greater length. A full tie keeps the earlier word. The list must not
    // be empty, since index 0 is returned regardless.
    std::size_t rarest = 0;
    for (std::size_t i = 1; i < prefixes.size(); ++i)
        if (held[i] < held[rarest] ||
            (held[i] == held[rarest] && prefixes[i].size() > prefixes[rarest].size()))
            rarest = i;
    return rarest;
}

} // namespace

std::optional<std::vector<std::string>> word_prefixes(std::string_view search) {
    std::vector<std::string> out;
    // The 6 characters of "inv"* include two quotes and a star, so substr(1, 3) leaves inv.
    for (const auto& phrase : search_words(search)) {
        // "word"* as search_words writes it; the word holds no quote.
        const auto word = std::string_view(phrase).substr(1, phrase.size() - 3);
        const auto made = tokenize_for_index(word);
        const auto tokens = token_texts(made);
        // One word that does not come out as exactly one token voids the whole search, because the
        // matching compares a prefix with single tokens. A search without words gives an empty
        // list instead.
        if (made.source_size != word.size() || tokens.size() != 1)
            return std::nullopt;
        // Copies the text, since the view ends with made.
        out.emplace_back(tokens.front());
    }
    return out;
}

std::optional<std::vector<bool>> prefixes_found(const IndexedTexts& texts,
                                                const std::vector<std::string>& prefixes) {
    std::vector<bool> found(prefixes.size(), false);
    std::size_t missing = prefixes.size();
    // Returning false ends the tokenizing early. For prefixes "inv" and "pay", the token "invoice"
    // lowers missing to 1 and "payment" lowers it to 0. One token may settle several prefixes, as
    // "invoice" does for "in" and "inv".
    auto test = [&](std::string_view token) {
        for (std::size_t i = 0; i < prefixes.size(); ++i)
            if (!found[i] && token.starts_with(prefixes[i])) {
                found[i] = true;
                --missing;
            }
        return missing > 0;
    };
    // The texts are tokenized only until every prefix is found.
    for (auto text : texts) {
        if (missing == 0)
            break;
        if (!for_each_index_token(text, test))
            return std::nullopt;
    }
    return found;
}

std::optional<bool> holds_prefixes(const IndexedTexts& texts,
                                   const std::vector<std::string>& prefixes) {
    return all_found(prefixes_found(texts, prefixes));
}

Result<std::optional<RowidSet>> rarest_word_hits(Connection& conn, std::string_view search) {
    auto prefixes = word_prefixes(search);
    // With a single word there would be no other word left to test on the texts.
    if (!prefixes || prefixes->size() < 2)
        return std::optional<RowidSet>{};
    BRINDLET_TRY_ASSIGN(auto reader, TextReader::prepare(conn));
    // The test inside the returned set runs after this function has ended, so it shares ownership
    // of the reader.
    auto shared = std::make_shared<TextReader>(std::move(reader));
    BRINDLET_TRY_ASSIGN(auto rarest, rarest_word(conn, *shared, *prefixes));
    // The index fits both lists because word_prefixes yields one prefix per phrase, in the same
    // order.
    const auto phrase = search_words(search)[rarest];
    BRINDLET_TRY_ASSIGN(auto candidates,
                        gather_rowid_set(conn,
                                         "SELECT count(rowid_gather(?1, rowid)) FROM msg_fts "
                                         "WHERE msg_fts MATCH ?2",
                                         {phrase}));
    // The index lookup has already settled this word, so the texts are tested for the others
    // alone; at least one remains.
    prefixes->erase(prefixes->begin() + static_cast<std::ptrdiff_t>(rarest));
    return std::optional(
        RowidSet(candidates.sorted(), [shared, others = std::move(*prefixes)](std::int64_t rowid) {
            return shared->holds(rowid, others);
        }));
}

} // namespace brindlet::db
