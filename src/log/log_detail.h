// The pieces of the log that do not touch process-wide state, for tests.
#pragma once

#include "util/result.h"

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace brindlet::applog::detail {

inline constexpr std::uintmax_t kRotateAboveBytes = 1'000'000;
inline constexpr std::size_t kMaxMessageChars = 2'000;
inline constexpr std::size_t kExportTailBytes = 200'000;

// Moves "brindlet.log" over "brindlet.old.log" when it is over the limit; failures ignored.
void rotate_if_large(const std::filesystem::path& data_dir);

// CR and LF each become " ⏎ ", NUL becomes U+FFFD, then the first 2,000 scalar values are kept.
std::string clean_message(std::string_view message);

// "<%Y-%m-%d %H:%M:%S> [LEVEL] message\n" with the level and the message cleaned.
std::string format_line(const std::tm& local_time, std::string_view level,
                        std::string_view message);

// The export's text: the log's last 200,000 bytes from a whole line, invalid UTF-8 replaced;
// empty without a log path or when the log cannot be read.
std::string export_text(const std::optional<std::filesystem::path>& log_path);

// Writes export_text to "<folder>/brindlet-log.txt", creating the folder, and returns that
// path.
Result<std::string> export_log(const std::filesystem::path& folder,
                               const std::optional<std::filesystem::path>& log_path);

} // namespace brindlet::applog::detail
