/*
 * Turns the texts of an .aff and a .dic into a Hunspell object and answers word checks through it.
 * clean_dic_lines first repairs the .dic text; Dictionary::build then tests the encoding, writes
 * both texts to a temporary folder, lets Hunspell load them and drops the folder on return. After
 * that the words are looked up in memory.
 */
#include "spell/dictionary.h"

#include "shell/scratch.h"
#include "util/text.h"
#include "util/utf8.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <hunspell/hunspell.hxx>

namespace brindlet::spell {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kLongestWord = 360;

// Runs of blanks give no empty words: "FLAG \t num" becomes "FLAG" and "num". The views point into
// the line, so its text must outlive them.
std::vector<std::string_view> words_of(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t')
            ++i;
        if (i > start)
            words.push_back(line.substr(start, i - start));
    }
    return words;
}

// "a\r\nb\n" gives "a", "b" and a last empty line, and an empty text gives one empty line. Joining
// the lines with "\n" therefore restores the text, apart from the "\r".
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        std::string_view line =
            text.substr(start, end == std::string_view::npos ? end : end - start);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return lines;
}

// Looks only at the first word of the line: "namas/12,7 po:noun" passes, "namas/AB" does not. A
// line without a slash has no flags and passes, which also keeps the count line.
bool numeric_flags(std::string_view line) {
    std::size_t end = line.find_first_of(" \t");
    std::string_view word = line.substr(0, end);
    std::size_t slash = word.find('/');
    if (slash == std::string_view::npos)
        return true;
    return word.substr(slash + 1).find_first_not_of("0123456789,") == std::string_view::npos;
}

bool declares_numeric_flags(std::string_view aff) {
    for (std::string_view line : lines_of(aff))
        if (is_pair(words_of(line), "FLAG", "num"))
            return true;
    return false;
}

// The texts as files in a folder only this user reaches, removed when it goes.
class ScratchPair {
public:
    static Result<ScratchPair> write(std::string_view aff, std::string_view dic) {
        BRINDLET_TRY_ASSIGN(fs::path root, shell::scratch_root());
        // mkdtemp replaces the six X in place, so pattern holds the real folder name afterwards.
        std::string pattern = (root / "spell-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            return fail("Nepavyko sukurti laikino aplanko");
        ScratchPair pair{fs::path(pattern)};
        std::ofstream(pair.aff(), std::ios::binary) << aff;
        std::ofstream out(pair.dic(), std::ios::binary);
        out << dic;
        // Flushing here brings a write error to light while it can still be reported; pair's
        // destructor then removes the folder.
        if (!out.flush())
            return fail("Nepavyko įrašyti žodyno");
        return pair;
    }
    // The source is left with an empty path, which its destructor skips. Otherwise the moved-from
    // pair in write would delete the files before Hunspell reads them.
    ScratchPair(ScratchPair&& other) noexcept : folder_(std::exchange(other.folder_, {})) {}
    ScratchPair& operator=(ScratchPair&&) = delete;
    ~ScratchPair() {
        // With an error code remove_all reports a failed removal without throwing out of the
        // destructor.
        std::error_code ec;
        if (!folder_.empty())
            fs::remove_all(folder_, ec);
    }
    fs::path aff() const { return folder_ / "d.aff"; }
    fs::path dic() const { return folder_ / "d.dic"; }

private:
    explicit ScratchPair(fs::path folder) : folder_(std::move(folder)) {}
    fs::path folder_;
};

} // namespace

bool is_pair(const std::vector<std::string_view>& words, std::string_view first,
             std::string_view second) {
    return words.size() == 2 && words[0] == first && words[1] == second;
}

Dictionary::Dictionary(std::unique_ptr<Hunspell> hunspell) : hunspell_(std::move(hunspell)) {}
// Defined here because the header only forward-declares Hunspell, and unique_ptr needs the
// complete type to delete it.
Dictionary::~Dictionary() = default;

Result<DictionaryPtr> Dictionary::build(std::string_view aff, std::string_view dic) {
    if (!utf8::is_valid(aff) || !utf8::is_valid(dic))
        return fail("Žodynas ne UTF-8");
    BRINDLET_TRY_ASSIGN(ScratchPair files, ScratchPair::write(aff, dic));
    // Hunspell reads both files in its constructor, so they have to last only until build returns.
    auto hunspell = std::make_unique<Hunspell>(files.aff().c_str(), files.dic().c_str());
    // Words reach Hunspell as UTF-8 bytes, so a dictionary declaring another encoding would
    // misread every letter beyond ASCII.
    if (hunspell->get_dict_encoding() != "UTF-8")
        return fail("Žodynas ne UTF-8");
    return DictionaryPtr(new Dictionary(std::move(hunspell)));
}

bool Dictionary::check(const std::string& word) const {
    if (word.size() > kLongestWord)
        return false;
    // Taken after the length test, so an overlong word never waits. Checks against different
    // dictionaries can run side by side.
    std::lock_guard lock(lock_);
    return hunspell_->spell(word);
}

std::vector<std::string> Dictionary::suggest(const std::string& word) const {
    if (word.size() > kLongestWord)
        return {};
    std::lock_guard lock(lock_);
    return hunspell_->suggest(word);
}

std::string cleaned_dic_text(std::string_view aff, std::string_view dic) {
    std::string text(dic);
    std::size_t line_end = dic.find('\n');
    std::string_view first = dic.substr(0, line_end);
    while (first.substr(0, 3) == "\xEF\xBB\xBF")
        first.remove_prefix(3);
    first = text::trim(first);
    std::size_t digits = first.find_first_not_of("0123456789");
    std::string_view count = first.substr(0, digits);
    // A BOM followed by "120 words" becomes "120". When the first line does not start with a
    // digit, the text stays as it was, BOM included.
    if (!count.empty())
        text = std::string(count) + "\n" +
               (line_end == std::string_view::npos ? std::string()
                                                   : std::string(dic.substr(line_end + 1)));
    if (!declares_numeric_flags(aff))
        return text;
    std::string kept;
    bool first_line = true;
    for (std::string_view line : lines_of(text)) {
        if (!numeric_flags(line))
            continue;
        // Testing kept.empty() instead would lose the line break after an empty first line.
        if (!first_line)
            kept += '\n';
        kept += line;
        first_line = false;
    }
    return kept;
}

Result<DictionaryPtr> clean_dic_lines(std::string_view aff, std::string_view dic) {
    return Dictionary::build(aff, cleaned_dic_text(aff, dic));
}

} // namespace brindlet::spell
