/*
 * Checks a text's words against the chosen languages, names the language that fits best and
 * suggests corrections. spell_set_langs fetches missing files and merely records the choice; the
 * next check or suggestion loads the dictionaries through active_languages, load_dictionary and a
 * process-wide cache. All of this shares one SpellState, and none of its locks is held while a
 * dictionary is built. The dictionary folder slot must be filled before a language that is not
 * built in can be downloaded or loaded.
 */
#include "spell/spell.h"

#include "spell/builtin.h"
#include "state/app_state.h"
#include "util/http.h"
#include "util/text.h"
#include "util/utf8.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <sstream>
#include <unicode/uchar.h>

namespace brindlet::spell {
namespace {

namespace fs = std::filesystem;

struct Supported {
    std::string_view code;
    std::string_view version; // "" for a built-in language
};
// The version goes into the download address; an empty one makes spell_set_langs skip the
// download.
constexpr std::array<Supported, 16> kLanguages{{
    {"lt", ""},
    {"en", ""},
    {"de", "3.0.0"},
    {"fr", "3.0.0"},
    {"es", "4.0.0"},
    {"pl", "2.0.0"},
    {"lv", "2.0.0"},
    {"et", "2.0.0"},
    {"it", "2.0.0"},
    {"pt", "4.0.0"},
    {"nl", "2.0.0"},
    {"sv", "4.0.0"},
    {"da", "6.0.0"},
    {"nb", "3.0.0"},
    {"uk", "4.0.0"},
    {"ru", "3.0.0"},
}};

// 64 MiB, compared with the size of the body once it has been received.
constexpr std::size_t kLargestDownload = 64u << 20;

// The process's dictionaries: the cache, the active list and one download lock per code.
struct SpellState {
    // Holds successes only, so a code that failed to load is tried again next time. Entries are
    // not removed while the process runs.
    std::map<std::string, DictionaryPtr, std::less<>> cache;
    std::mutex cache_lock;

    // Counts only while chosen is empty; spell_set_langs clears it whenever it sets chosen.
    std::vector<Language> active;
    // The codes of the last choice while they are not loaded yet; the first check loads them, so
    // a process that never checks a word keeps no dictionary in memory.
    std::optional<std::vector<std::string>> chosen;
    // Goes up with each choice, so a load that ran without the lock can tell whether its codes are
    // still the current ones.
    std::uint64_t choice = 0;
    std::shared_mutex active_lock;

    std::map<std::string, std::mutex, std::less<>> downloads;
    std::mutex downloads_lock;
};

SpellState& spell_state() {
    static SpellState state;
    return state;
}

std::mutex& download_lock(std::string_view code) {
    SpellState& state = spell_state();
    std::lock_guard lock(state.downloads_lock);
    // Creates the mutex at the first request for a code. A std::map does not move its elements and
    // no entry is erased, so the reference stays valid after downloads_lock is released.
    return state.downloads[std::string(code)];
}

std::optional<std::string> read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream out;
    out << in.rdbuf();
    // Copying an empty file sets a failure bit on out, not on in, so emptiness is not taken for a
    // read error here.
    if (in.bad())
        return std::nullopt;
    std::string text = std::move(out).str();
    if (!utf8::is_valid(text))
        return std::nullopt;
    return text;
}

// A dictionary file, not an error page: bounded, UTF-8, not HTML.
bool plausible_dictionary(const http::Response& response) {
    if (response.status < 200 || response.status > 299 || response.body.size() > kLargestDownload ||
        !utf8::is_valid(response.body))
        return false;
    const std::string type = text::ascii_lower(response.header("Content-Type").value_or(""));
    // Compared as a prefix because the header may go on, as in "text/html; charset=utf-8".
    if (type.rfind("text/html", 0) == 0)
        return false;
    std::string_view body = response.body;
    if (body.substr(0, 3) == "\xEF\xBB\xBF")
        body.remove_prefix(3);
    // Catches a page sent under another content type: after a BOM and blanks, markup begins with
    // "<".
    std::size_t first = body.find_first_not_of(" \t\r\n");
    return first == std::string_view::npos || body[first] != '<';
}

bool download_file(const http::Client& client, const std::string& url, const fs::path& target) {
    http::Request request;
    request.url = url;
    request.total = std::chrono::seconds(120);
    // The body goes to a ".part" file first and gets its final name only when fully written.
    // ensure_files relies on this, since it takes any file under the final name as complete.
    fs::path part = target;
    part += ".part";
    auto response = client.send(request);
    std::error_code ec;
    if (!response || !plausible_dictionary(*response)) {
        fs::remove(part, ec);
        return false;
    }
    {
        // The inner block closes the stream before the file is renamed.
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        out << response->body;
        if (!out.flush()) {
            fs::remove(part, ec);
            return false;
        }
    }
    fs::rename(part, target, ec);
    if (ec)
        fs::remove(part, ec);
    return !ec;
}

// Both files present afterwards; one download per code at a time.
bool ensure_files(const http::Client& client, const std::string& base, const fs::path& folder,
                  std::string_view code, std::string_view version) {
    // A second caller for the same code waits here, then finds both files and returns without a
    // download.
    std::lock_guard lock(download_lock(code));
    const fs::path aff = folder / fmt::format("{}.aff", code);
    const fs::path dic = folder / fmt::format("{}.dic", code);
    std::error_code ec;
    if (fs::exists(aff, ec) && fs::exists(dic, ec))
        return true;
    fs::create_directories(folder, ec);
    if (ec)
        return false;
    for (const auto& [ext, target] : {std::pair{"aff", aff}, std::pair{"dic", dic}}) {
        const std::string url =
            fmt::format("{}/npm/dictionary-{}@{}/index.{}", base, code, version, ext);
        if (!download_file(client, url, target))
            return false;
    }
    return true;
}

bool is_lower_letter(char32_t c) {
    if (c >= 'a' && c <= 'z')
        return true;
    return c > 0xA9 && u_charType(static_cast<UChar32>(c)) == U_LOWERCASE_LETTER;
}

// Only the lookup uses this form, so a word typed with a curly apostrophe matches a dictionary
// entry spelled with a straight one.
std::string plain_apostrophes(std::string_view word) {
    return text::replace_all(word, "\u2019", "'");
}

// A hyphenated word passes whole or by its parts. If "e-paštas" is unknown, "e" is passed over by
// skip_word as a single letter and "paštas" alone decides. Empty parts, as in "-labas", are
// ignored.
bool accepts(const Dictionary& dictionary, const std::string& checked) {
    if (dictionary.check(checked))
        return true;
    if (checked.find('-') == std::string::npos)
        return false;
    std::size_t start = 0;
    while (start <= checked.size()) {
        std::size_t end = checked.find('-', start);
        std::string part = checked.substr(start, end == std::string::npos ? end : end - start);
        if (!part.empty() && !skip_word(part) && !dictionary.check(part))
            return false;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return true;
}

} // namespace

std::optional<std::string_view> package_version(std::string_view code) {
    for (const Supported& language : kLanguages)
        if (language.code == code)
            return language.version;
    return std::nullopt;
}

DictionaryPtr load_dictionary(std::string_view code) {
    SpellState& state = spell_state();
    {
        // Released before the slow build, so two threads may build the same dictionary. The later
        // one replaces the cache entry, while shared ownership keeps the earlier one alive for its
        // users.
        std::lock_guard lock(state.cache_lock);
        if (auto it = state.cache.find(code); it != state.cache.end())
            return it->second;
    }
    DictionaryPtr built;
    // If the built-in texts cannot be built, the dictionary folder is tried next.
    if (BuiltinTexts texts = builtin_dictionary(code); !texts.aff.empty())
        if (auto made = clean_dic_lines(texts.aff, texts.dic))
            built = *made;
    if (!built) {
        const fs::path* folder = state::dictionary_dir_slot().get();
        if (folder == nullptr)
            return nullptr;
        auto aff = read_text(*folder / fmt::format("{}.aff", code));
        // The .dic is read only after the .aff succeeded, so the one test below covers both files.
        auto dic = aff ? read_text(*folder / fmt::format("{}.dic", code)) : std::nullopt;
        if (!dic)
            return nullptr;
        auto made = clean_dic_lines(*aff, *dic);
        if (!made)
            return nullptr;
        built = *made;
    }
    std::lock_guard lock(state.cache_lock);
    state.cache[std::string(code)] = built;
    return built;
}

std::vector<Language> ensure_dictionary(const std::vector<std::string>& codes) {
    std::vector<Language> out;
    for (const std::string& code : codes)
        if (DictionaryPtr dictionary = load_dictionary(code))
            out.emplace_back(code, std::move(dictionary));
    return out;
}

namespace {

// The active list, loading the last choice first when it is still waiting. A newer choice made
// during the load is left waiting for the next check.
std::vector<Language> active_languages() {
    SpellState& state = spell_state();
    std::vector<std::string> codes;
    std::uint64_t choice = 0;
    {
        std::shared_lock lock(state.active_lock);
        if (!state.chosen)
            return state.active;
        codes = *state.chosen;
        choice = state.choice;
    }
    // Runs without active_lock, so spell_set_langs is not held up by a slow load.
    std::vector<Language> loaded = ensure_dictionary(codes);
    std::unique_lock lock(state.active_lock);
    // If choice was 4 when the codes were copied and is 5 now, this list serves the current call
    // only and is not stored.
    if (state.choice == choice) {
        state.active = loaded;
        state.chosen.reset();
    }
    return loaded;
}

} // namespace

std::vector<Language> loaded_dictionaries() {
    std::vector<Language> languages = active_languages();
    if (!languages.empty())
        return languages;
    // Reached when no languages were chosen or none of them loaded. The fallback is not stored in
    // active, but after the first time its dictionaries come from the cache.
    return ensure_dictionary({"lt", "en"});
}

void spell_set_langs(const http::Client& client, const std::string& base,
                     const std::vector<std::string>& langs) {
    std::vector<std::string> chosen;
    for (const std::string& entry : langs) {
        // Normalised before the duplicate test, so " NO " and "nb" together give a single "nb".
        std::string code = text::ascii_lower(text::trim(entry));
        if (code == "no")
            code = "nb";
        std::optional<std::string_view> version = package_version(code);
        const bool listed = std::find(chosen.begin(), chosen.end(), code) != chosen.end();
        if (code.size() != 2 || !version || listed)
            continue;
        if (!version->empty()) {
            const fs::path* folder = state::dictionary_dir_slot().get();
            // Downloads happen before active_lock is taken, so checks go on with the previous
            // languages meanwhile.
            if (folder == nullptr || !ensure_files(client, base, *folder, code, *version))
                continue;
        }
        chosen.push_back(std::move(code));
    }
    SpellState& state = spell_state();
    // The three changes belong under one lock: a reader must not see the new codes with the old
    // counter, or it could discard its own load. An empty choice is stored too and leads to the
    // fallback languages.
    std::unique_lock lock(state.active_lock);
    state.active.clear();
    state.chosen = std::move(chosen);
    ++state.choice;
}

// True for words not worth checking: those with an ASCII digit, those under two characters, and
// those of two to six characters without a lowercase letter. "NATO" is skipped, while "Nato" and
// the seven-letter "LIETUVA" are checked. Characters are counted, not bytes, so "šį" counts as
// two.
bool skip_word(std::string_view word) {
    std::size_t count = 0;
    bool lower = false;
    for (std::size_t i = 0; i < word.size();) {
        std::size_t length = 1;
        char32_t c = text::decode_at(word, i, length);
        if (c >= '0' && c <= '9')
            return true;
        lower = lower || is_lower_letter(c);
        ++count;
        i += length;
    }
    if (count < 2)
        return true;
    if (count > 6)
        return false;
    return !lower;
}

records::SpellResult spell_check_words(const std::vector<std::string>& words) {
    std::vector<Language> languages = loaded_dictionaries();
    // hits[i] belongs to languages[i].
    std::vector<std::size_t> hits(languages.size(), 0);
    records::SpellResult result;
    for (const std::string& word : words) {
        if (skip_word(word))
            continue;
        const std::string checked = plain_apostrophes(word);
        bool any = false;
        // Every language is asked even after one accepts the word, because the counts decide
        // result.lang.
        for (std::size_t i = 0; i < languages.size(); ++i)
            if (accepts(*languages[i].second, checked)) {
                ++hits[i];
                any = true;
            }
        // The word is reported as it was given, with its own apostrophe, and once for each time it
        // occurs.
        if (!any)
            result.bad.push_back(word);
    }
    std::size_t best = 0;
    // Counts of 4, 4 and 2 select the second language. The test for more than zero leaves lang
    // untouched when no language accepted a word.
    for (std::size_t i = 0; i < languages.size(); ++i)
        if (hits[i] > 0 && hits[i] >= best) {
            best = hits[i];
            result.lang = languages[i].first; // ties go to the later language
        }
    return result;
}

std::vector<std::string> spell_suggestions(const std::string& word, std::string_view lang) {
    std::vector<Language> languages = loaded_dictionaries();
    // Moves the requested language to the front and keeps the others in order; an unknown lang
    // changes nothing.
    std::stable_partition(languages.begin(), languages.end(),
                          [&](const Language& l) { return l.first == lang; });
    std::vector<std::string> out;
    for (const Language& language : languages) {
        for (std::string& suggestion : language.second->suggest(word))
            if (std::find(out.begin(), out.end(), suggestion) == out.end())
                out.push_back(std::move(suggestion));
        // Later languages only fill up the list. With 4 suggestions from the first and 5 from the
        // second, one of them a duplicate, 8 are collected, a third language is not asked, and the
        // list is cut to 6.
        if (out.size() > 5)
            break;
    }
    if (out.size() > 6)
        out.resize(6);
    return out;
}

} // namespace brindlet::spell
