/*
 * Lets FTS5 take tokens made ahead of a write in place of running unicode61 again. IndexTokens::of
 * tokenizes a message with an instance kept per thread, apart from any caller's connection.
 * IndexTokensInUse then puts the message and its tokens in a thread-local slot, and the wrapper
 * that install_index_tokenizer registered looks there when FTS5 hands it a document text. A text
 * that matches is replayed from the stored tokens; anything else goes to the built-in tokenizer.
 */
#include "db/index_tokens.h"

#include "db/sqlite.h"

#include <cstring>
#include <functional>
#include <sqlite3.h>
#include <string_view>

namespace brindlet::db {

namespace {

// The tokenizer the schema names ("unicode61 remove_diacritics 2"): only that set-up is handed
// tokens made ahead, since they are made with it.
constexpr std::string_view kTokenizer = "unicode61";
constexpr std::array<const char*, 2> kIndexArgs{"remove_diacritics", "2"};

struct Builtin {
    fts5_tokenizer calls{};
    void* user = nullptr;
    sqlite3* owner = nullptr; // set only for the process-wide one, whose connection stays open
};

bool find_builtin(sqlite3* db, Builtin& out) {
    fts5_api* api = fts5_api_of(db);
    return api && api->xFindTokenizer(api, kTokenizer.data(), &out.user, &out.calls) == SQLITE_OK;
}

// The tokenizer of a connection of its own, kept for the process, for tokenizing off any
// connection: the library's tokenizer functions are the same for every connection.
const Builtin* process_builtin() {
    // The static is initialised once, even when several threads arrive together. A failure is kept
    // as well: later calls get null without another try.
    static const Builtin* const builtin = []() -> const Builtin* {
        sqlite3* db = nullptr;
        auto* found = new Builtin;
        if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                            nullptr) != SQLITE_OK ||
            !find_builtin(db, *found)) {
            // sqlite3_open_v2 can give back a handle even when it fails, so the handle is closed
            // on both paths; closing null does nothing.
            sqlite3_close_v2(db);
            delete found;
            return nullptr;
        }
        found->owner = db; // `user` may point into the connection, which therefore stays open
        return found;
    }();
    return builtin;
}

// The arguments must match in number, order and spelling, since other settings could fold the same
// text into different tokens.
bool index_args(const char** args, int count) {
    if (count != static_cast<int>(kIndexArgs.size()))
        return false;
    for (int i = 0; i < count; ++i)
        if (std::strcmp(args[i], kIndexArgs[static_cast<std::size_t>(i)]) != 0)
            return false;
    return true;
}

std::size_t hash_of(std::string_view text) {
    return std::hash<std::string_view>{}(text);
}

// The message being written on this thread and the tokens made for it.
struct InUse {
    const records::MessageView* message = nullptr;
    const IndexTokens* tokens = nullptr;
};
thread_local InUse t_in_use;

const TextTokens* tokens_for(const char* text, int size) {
    const InUse& in_use = t_in_use;
    if (!in_use.message || size <= 0)
        return nullptr;
    // The tokenizer call does not say which column it is for, so the text itself is compared, size
    // first. If two columns hold the same text, the first one's tokens serve both, as tokens
    // depend on the text alone. The order here must be that of IndexTokens::of.
    const std::array<const std::string*, 4> texts{
        &in_use.message->subject, &in_use.message->from_addr, &in_use.message->to_addr,
        &in_use.message->body_text};
    const auto wanted = static_cast<std::size_t>(size);
    for (std::size_t col = 0; col < texts.size(); ++col) {
        const std::string& source = *texts[col];
        if (source.size() == wanted && std::memcmp(source.data(), text, wanted) == 0)
            return &in_use.tokens->columns()[col];
    }
    return nullptr;
}

using TokenFn = int (*)(void*, int, const char*, int, int, int);

int replay(const TextTokens& made, void* ctx, TokenFn on_token) {
    // Tokens lie end to end in chars: with ends 5 and 10, the second starts at 5 and is 5 bytes
    // long.
    std::uint32_t start = 0;
    for (const auto& token : made.tokens) {
        const int rc =
            on_token(ctx, token.flags, made.chars.data() + start,
                     static_cast<int>(token.end - start), token.source_start, token.source_end);
        if (rc != SQLITE_OK)
            return rc == SQLITE_DONE ? SQLITE_OK : rc;
        start = token.end;
    }
    return SQLITE_OK;
}

// The replacing tokenizer: the connection's own unicode61 inside.
struct Wrapped {
    const Builtin* builtin = nullptr;
    Fts5Tokenizer* inner = nullptr;
    bool index_setup = false;
};

// The user pointer is the Builtin given at registration; the wrapper borrows it and owns only
// inner. If the built-in refuses the arguments, its code is returned and no wrapper is made.
int wrapped_create(void* user, const char** args, int count, Fts5Tokenizer** out) {
    const auto* builtin = static_cast<const Builtin*>(user);
    Fts5Tokenizer* inner = nullptr;
    const int rc = builtin->calls.xCreate(builtin->user, args, count, &inner);
    if (rc != SQLITE_OK)
        return rc;
    *out = reinterpret_cast<Fts5Tokenizer*>(new Wrapped{builtin, inner, index_args(args, count)});
    return SQLITE_OK;
}

void wrapped_delete(Fts5Tokenizer* tokenizer) {
    auto* wrapped = reinterpret_cast<Wrapped*>(tokenizer);
    wrapped->builtin->calls.xDelete(wrapped->inner);
    delete wrapped;
}

int wrapped_tokenize(Fts5Tokenizer* tokenizer, void* ctx, int flags, const char* text, int size,
                     TokenFn on_token) {
    auto* wrapped = reinterpret_cast<Wrapped*>(tokenizer);
    // Query text comes with other flags and always goes to the inner tokenizer.
    if (flags == FTS5_TOKENIZE_DOCUMENT && wrapped->index_setup)
        if (const TextTokens* made = tokens_for(text, size))
            return replay(*made, ctx, on_token);
    return wrapped->builtin->calls.xTokenize(wrapped->inner, ctx, flags, text, size, on_token);
}

// This thread's instance of the process-wide tokenizer, set up as the index's.
class ThreadTokenizer {
public:
    ThreadTokenizer() {
        builtin_ = process_builtin();
        // On failure instance_ stays null, and tokenize then returns false.
        if (builtin_ &&
            builtin_->calls.xCreate(builtin_->user, const_cast<const char**>(kIndexArgs.data()),
                                    static_cast<int>(kIndexArgs.size()), &instance_) != SQLITE_OK)
            instance_ = nullptr;
    }
    ~ThreadTokenizer() {
        if (instance_)
            builtin_->calls.xDelete(instance_);
    }
    ThreadTokenizer(const ThreadTokenizer&) = delete;
    ThreadTokenizer& operator=(const ThreadTokenizer&) = delete;

    // Each token with its flags and source range, until on_token returns false; false when the
    // tokenizer could not be had or failed before that.
    using OnToken = std::function<bool(int flags, std::string_view token, int start, int end)>;
    bool tokenize(std::string_view text, const OnToken& on_token) {
        if (!instance_)
            return false;
        // The lambda captures nothing so that it converts to the C function pointer; the caller's
        // function travels through ctx.
        auto pass = [](void* ctx, int flags, const char* token, int size, int start,
                       int end) -> int {
            const auto& to = *static_cast<const OnToken*>(ctx);
            return to(flags, std::string_view(token, static_cast<std::size_t>(size)), start, end)
                       ? SQLITE_OK
                       : SQLITE_DONE;
        };
        const int rc = builtin_->calls.xTokenize(instance_, const_cast<OnToken*>(&on_token),
                                                 FTS5_TOKENIZE_DOCUMENT, text.data(),
                                                 static_cast<int>(text.size()), pass);
        return rc == SQLITE_OK || rc == SQLITE_DONE;
    }

private:
    const Builtin* builtin_ = nullptr;
    Fts5Tokenizer* instance_ = nullptr;
};

ThreadTokenizer& thread_tokenizer() {
    // One instance per thread, made on first use, so tokenizing needs no lock.
    thread_local ThreadTokenizer tokenizer;
    return tokenizer;
}

} // namespace

TextTokens tokenize_for_index(std::string_view text) {
    TextTokens made;
    made.source_size = text.size();
    made.source_hash = hash_of(text);
    auto collect = [&made](int flags, std::string_view token, int start, int end) {
        made.chars.append(token);
        // The end is read after the append, so it counts this token's bytes.
        made.tokens.push_back({static_cast<std::uint32_t>(made.chars.size()), flags, start, end});
        return true;
    };
    if (!thread_tokenizer().tokenize(text, collect)) {
        // Marked as made from nothing, so no write takes them.
        made = TextTokens{};
        // No string has this size, so made_from fails and the write tokenizes as usual.
        made.source_size = static_cast<std::size_t>(-1);
    }
    return made;
}

bool for_each_index_token(std::string_view text,
                          const std::function<bool(std::string_view token)>& on_token) {
    return thread_tokenizer().tokenize(
        text, [&on_token](int, std::string_view token, int, int) { return on_token(token); });
}

IndexTokens IndexTokens::of(const records::MessageView& message) {
    IndexTokens out;
    out.columns_ = {tokenize_for_index(message.subject), tokenize_for_index(message.from_addr),
                    tokenize_for_index(message.to_addr), tokenize_for_index(message.body_text)};
    return out;
}

bool IndexTokens::made_from(const records::MessageView& message) const {
    const std::array<const std::string*, 4> texts{&message.subject, &message.from_addr,
                                                  &message.to_addr, &message.body_text};
    // Compares size and hash, as the source text is not kept.
    for (std::size_t col = 0; col < texts.size(); ++col)
        if (columns_[col].source_size != texts[col]->size() ||
            columns_[col].source_hash != hash_of(*texts[col]))
            return false;
    return true;
}

IndexTokensInUse::IndexTokensInUse(const records::MessageView& message, const IndexTokens& tokens) {
    t_in_use = tokens.made_from(message) ? InUse{&message, &tokens} : InUse{};
}

IndexTokensInUse::~IndexTokensInUse() {
    // Empties the slot and does not bring back an earlier value, so two of these must not be
    // nested on one thread.
    t_in_use = {};
}

Status install_index_tokenizer(sqlite3* db) {
    auto* builtin = new Builtin;
    // The built-in must be looked up before the wrapper takes its name, or the wrapper would find
    // itself.
    if (!find_builtin(db, *builtin)) {
        delete builtin;
        return fail(db_error_text("no such tokenizer: unicode61"));
    }
    fts5_api* api = fts5_api_of(db);
    fts5_tokenizer calls{wrapped_create, wrapped_delete, wrapped_tokenize};
    // Registered later, it is found first under the same name.
    const int rc = api->xCreateTokenizer(api, kTokenizer.data(), builtin, &calls,
                                         [](void* user) { delete static_cast<Builtin*>(user); });
    if (rc != SQLITE_OK) {
        // Once registered, the Builtin belongs to FTS5 and is freed by the callback above; after a
        // failure it is still ours.
        delete builtin;
        return fail(db_error_text(sqlite3_errstr(rc)));
    }
    return {};
}

} // namespace brindlet::db
