// Spell checking of 3,000 words of mixed lt, en and de text (10 % misspelt) against the bare
// Hunspell floor on the same words and dictionaries. Needs de.aff/de.dic in $BRINDLET_DICT
// (default /usr/share/hunspell as de_DE.*). Prints key=value lines with their goals.
#include "spell/builtin.h"
#include "spell/dictionary.h"
#include "spell/spell.h"
#include "state/app_state.h"
#include "util/http.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <hunspell/hunspell.hxx>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using brindlet::spell::DictionaryPtr;

// Fractional milliseconds on the steady clock, which a change of the system time does not move.
double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

} // namespace

int main() {
    namespace fs = std::filesystem;
    const fs::path dict = fs::temp_directory_path() / "brindlet-spell-bench";
    fs::create_directories(dict);
    // Overwriting lets a run start over files that an earlier one left behind. This overload
    // throws when the source is missing, so the program goes no further without the German files.
    fs::copy_file("/usr/share/hunspell/de_DE.aff", dict / "de.aff",
                  fs::copy_options::overwrite_existing);
    fs::copy_file("/usr/share/hunspell/de_DE.dic", dict / "de.dic",
                  fs::copy_options::overwrite_existing);
    // Set before the first load, so that the directory already holds the German pair when its turn
    // comes.
    brindlet::state::dictionary_dir_slot().set(dict);

    double build_ms[3];
    const char* codes[3] = {"lt", "en", "de"};
    for (int i = 0; i < 3; ++i) {
        auto start = Clock::now();
        DictionaryPtr loaded = brindlet::spell::load_dictionary(codes[i]);
        build_ms[i] = ms_since(start);
        if (!loaded) {
            std::fprintf(stderr, "spell_bench: %s did not load\n", codes[i]);
            return 1;
        }
    }
    const std::vector<std::string> base{"namas",    "ąžuolas", "mokykla", "house", "because",
                                        "language", "Haus",    "Sprache", "weil",  "šiandien"};
    std::vector<std::string> words;
    // Cycles through the ten base words. Index 9 of each ten gets the "qx" ending, so the 3,000
    // words hold 300 copies of "šiandienqx" and 300 of each of the other nine.
    for (int i = 0; words.size() < 3000; ++i)
        words.push_back(i % 10 == 9 ? base[i % base.size()] + "qx" : base[i % base.size()]);

    // The floor: bare Hunspell objects, no skip, normalisation or locks.
    const fs::path lt_dir = dict / "floor";
    fs::create_directories(lt_dir);
    std::vector<std::unique_ptr<Hunspell>> bare;
    for (const char* code : {"lt", "en"}) {
        auto texts = brindlet::spell::builtin_dictionary(code);
        // The unnamed stream is destroyed at the end of the statement, which flushes and closes
        // the file before Hunspell opens it below.
        std::ofstream(lt_dir / (std::string(code) + ".aff")) << texts.aff;
        std::ofstream(lt_dir / (std::string(code) + ".dic"))
            << brindlet::spell::cleaned_dic_text(texts.aff, texts.dic);
        bare.push_back(std::make_unique<Hunspell>((lt_dir / (std::string(code) + ".aff")).c_str(),
                                                  (lt_dir / (std::string(code) + ".dic")).c_str()));
    }
    // German is read from the copied files as they are, without the cleaning step that the two
    // built-in word lists go through.
    bare.push_back(
        std::make_unique<Hunspell>((dict / "de.aff").c_str(), (dict / "de.dic").c_str()));
    auto floor_start = Clock::now();
    std::size_t hits = 0;
    // There is no early exit when a dictionary accepts a word, so the floor is 9,000 lookups for
    // 3,000 words. The hits are printed at the end, which also keeps the calls from being
    // optimised away.
    for (const std::string& word : words)
        for (auto& h : bare)
            hits += h->spell(word) ? 1 : 0;
    const double floor_ms = ms_since(floor_start);

    // The checker with the three languages active (already on disk: no download).
    brindlet::http::Client client;
    // Switching languages comes before the clock starts, so its cost is not part of check_ms.
    brindlet::spell::spell_set_langs(client, "http://127.0.0.1:1", {"lt", "en", "de"});
    auto start = Clock::now();
    auto result = brindlet::spell::spell_check_words(words);
    const double check_ms = ms_since(start);

    std::vector<double> suggest;
    // Fifteen calls over ten base words, so the first five words are asked for twice. All go to
    // the Lithuanian dictionary, the English and German words included.
    for (int i = 0; i < 15; ++i) {
        auto s = Clock::now();
        (void)brindlet::spell::spell_suggestions(base[i % base.size()] + "qx", "lt");
        suggest.push_back(ms_since(s));
    }
    std::sort(suggest.begin(), suggest.end());

    // Words per second from milliseconds: the goal of 300 ms for 3,000 words equals 10,000 words
    // per second.
    const double rate = 3000.0 / (check_ms / 1000.0);
    const double floor_rate = 3000.0 / (floor_ms / 1000.0);
    std::printf("check_ms_3000=%.1f goal<=300\n", check_ms);
    std::printf("check_words_per_s=%.0f goal>=%.0f (80%% of the floor)\n", rate, 0.8 * floor_rate);
    std::printf("check_floor_words_per_s=%.0f\n", floor_rate);
    std::printf("build_ms_lt=%.1f\nbuild_ms_en=%.1f\nbuild_ms_de=%.1f\n", build_ms[0], build_ms[1],
                build_ms[2]);
    // Index 7 of the 15 sorted times has seven on either side, which makes it the median.
    std::printf("suggest_ms=%.1f (median of 15)\n", suggest[7]);
    std::printf("bad_words=%zu floor_hits=%zu\n", result.bad.size(), hits);
    fs::remove_all(dict);
    return 0;
}
