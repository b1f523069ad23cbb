// The AI tools' process-wide data.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace brindlet::state {

// A failed AI sorting run of one account: when, and the newest mail it was offered.
struct SortingFailure {
    std::int64_t at_ms = 0;
    std::int64_t newest_mail_ms = 0;
};

struct AiState {
    // Spans the save-test-restore of a pasted Claude token, so two pastes never restore each
    // other's token.
    std::mutex claude_token_lock;
    // Makes each Codex instruction file name unique within the process.
    std::atomic<std::uint64_t> codex_file_counter{0};

    // Account id ("" for the active one) -> its last failed sorting run; gone after a success.
    std::map<std::string, SortingFailure> sorting_failures;
    std::mutex sorting_failures_lock;
};

} // namespace brindlet::state
