// One Hunspell dictionary per language: built from UTF-8 texts, then shared read-only. Hunspell
// keeps scratch state while it checks, so each call holds the dictionary's own mutex.
#pragma once

#include "util/result.h"

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

class Hunspell;

namespace brindlet::spell {

class Dictionary {
public:
    // From the two texts; Hunspell reads only files, so they pass through a private scratch
    // folder that is removed at once. Refused unless both texts are UTF-8 and the .aff says so.
    static Result<std::shared_ptr<const Dictionary>> build(std::string_view aff,
                                                           std::string_view dic);
    ~Dictionary();
    Dictionary(const Dictionary&) = delete;
    Dictionary& operator=(const Dictionary&) = delete;

    // A word of more than 360 bytes is never correct and gets no suggestions.
    bool check(const std::string& word) const;
    std::vector<std::string> suggest(const std::string& word) const;

private:
    explicit Dictionary(std::unique_ptr<Hunspell> hunspell);
    std::unique_ptr<Hunspell> hunspell_;
    mutable std::mutex lock_;
};

using DictionaryPtr = std::shared_ptr<const Dictionary>;

// The .dic text cleaned of what Hunspell refuses (a count line with text after it, a BOM,
// non-numeric flags under "FLAG num"), then built.
Result<DictionaryPtr> clean_dic_lines(std::string_view aff, std::string_view dic);
// The .dic text as clean_dic_lines builds it.
std::string cleaned_dic_text(std::string_view aff, std::string_view dic);

// Exactly the two words, in order, and nothing more.
bool is_pair(const std::vector<std::string_view>& words, std::string_view first,
             std::string_view second);

} // namespace brindlet::spell
