// Pasted files, saved into the private scratch folder "brindlet-paste".
#pragma once

#include "util/result.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace brindlet::shell {

// Letters and numerals of any script, "-", "." and "_" stay, everything else becomes "_";
// "image.png" when nothing but dots would remain.
std::string paste_file_name(std::string_view name);

// "clip.png" -> "clip-2.png": the suffix goes before the extension (letters and digits after the
// last "." that is not the first character), else at the end.
std::string numbered_name(std::string_view name, int number);

// Creates a new file in `dir` (never replacing one: a clash takes the next free number) and
// returns its path.
Result<std::filesystem::path> write_new_file(const std::filesystem::path& dir,
                                             std::string_view name, std::string_view bytes);

// Decodes `data_b64` (standard Base64) and saves it; the path written, as text.
Result<std::string> save_pasted_file(std::string_view name, std::string_view data_b64);

} // namespace brindlet::shell
