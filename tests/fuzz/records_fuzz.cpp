// Fuzz target over every record reader. The first byte picks the reader, the
// rest is the JSON text. Built with -fsanitize=fuzzer it is a libFuzzer
// target; otherwise a replay main runs it over the files of the given folders.

#include "records/accounts.h"
#include "records/ai.h"
#include "records/attachment.h"
#include "records/imap_state.h"
#include "records/inputs.h"
#include "records/labels.h"
#include "records/release.h"
#include "records/send_input.h"
#include "records/settings.h"
#include "records/tokens.h"
#include "records/views.h"
#include "util/json_text.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace brindlet;
using namespace brindlet::records;

void check(bool ok, const char* what, std::string_view text) {
    if (ok)
        return;
    std::fprintf(stderr, "records_fuzz: %s\ninput: %.*s\n", what, static_cast<int>(text.size()),
                 text.data());
    std::abort();
}

// " at line L column C" naming a place inside the text or just past its end.
bool positioned_within(const std::string& message, std::string_view text) {
    std::size_t at = message.rfind(" at line ");
    unsigned long line = 0, column = 0;
    if (at == std::string::npos ||
        std::sscanf(message.c_str() + at, " at line %lu column %lu", &line, &column) != 2)
        return false;
    if (message.substr(at) !=
        " at line " + std::to_string(line) + " column " + std::to_string(column))
        return false;
    json::Position end = json::position_at(text, text.size());
    if (line < 1 || column < 1 || line > end.line)
        return false;
    // Code points on that line, plus the place just past it.
    std::size_t start = 0;
    for (unsigned long l = 1; l < line; ++l)
        start = text.find('\n', start) + 1;
    std::size_t stop = text.find('\n', start);
    std::string_view body =
        text.substr(start, stop == std::string_view::npos ? stop : stop - start);
    return column <= json::position_at(body, body.size()).column;
}

// Whether any object of a valid JSON text repeats a key (after unescaping).
bool repeats_a_key(std::string_view text) {
    json::Tokenizer tok(text);
    std::vector<std::set<std::string>> keys;
    std::vector<bool> is_object;
    for (json::Token t = tok.next(); t != json::Token::end && t != json::Token::error;
         t = tok.next()) {
        switch (t) {
        case json::Token::object_begin:
            keys.emplace_back();
            break;
        case json::Token::object_end:
            keys.pop_back();
            break;
        case json::Token::key:
            if (!keys.back().insert(std::string(tok.text())).second)
                return true;
            break;
        default:
            break;
        }
    }
    return false;
}

template <class T> void exercise(std::string_view text) {
    Result<T> from_text = read_text<T>(text);
    if (!from_text) {
        check(positioned_within(from_text.error(), text), "failure without a position in the text",
              text);
    } else {
        std::string once = write(*from_text);
        Result<T> again = read_text<T>(once);
        check(again.ok(), "written record does not read back", text);
        check(write(*again) == once, "write -> read -> write changed the bytes", text);
    }
    nlohmann::json dom = nlohmann::json::parse(text, nullptr, false);
    if (dom.is_discarded()) {
        check(!from_text, "accepted a text that nlohmann refuses", text);
        return;
    }
    // nlohmann skips a byte-order mark and stops at a NUL byte; our readers
    // refuse both, so only texts without them are comparable.
    if (text.starts_with("\xEF\xBB\xBF") || text.find('\0') != std::string_view::npos ||
        repeats_a_key(text))
        return;
    Result<T> from_value = read_value<T>(dom);
    check(from_value.ok() == from_text.ok(), "text and value readers disagree", text);
    if (from_value)
        check(write(*from_value) == write(*from_text), "text and value readers read differently",
              text);
}

// The writer escapes exactly as nlohmann does with replacement of bad bytes.
void compare_escaping(std::string_view bytes) {
    std::string ours = write(std::string(bytes));
    std::string theirs = nlohmann::json(std::string(bytes))
                             .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    check(ours == theirs, "string escaping differs from nlohmann", bytes);
}

using Reader = void (*)(std::string_view);
constexpr Reader kReaders[] = {
    exercise<SendInput>,
    exercise<std::vector<Attachment>>,
    exercise<std::vector<InlineImage>>,
    exercise<std::vector<Label>>,
    exercise<std::vector<Rule>>,
    exercise<std::vector<Snippet>>,
    exercise<TokenResp>,
    exercise<MsToken>,
    exercise<State>,
    exercise<std::vector<S>>,
    exercise<AskPlan>,
    exercise<DigestAi>,
    exercise<NewEvent>,
    exercise<std::vector<Project>>,
    exercise<std::vector<AskTurn>>,
    exercise<ImapInput>,
    exercise<Store>,
    exercise<SettingsInput>,
    exercise<ReleaseManifest>,
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    kReaders[data[0] % std::size(kReaders)](text);
    compare_escaping(text);
    return 0;
}
