// The AI tools' process-wide data.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

namespace brindlet::state {

struct AiState {
    // Spans the save-test-restore of a pasted Claude token, so two pastes never restore each
    // other's token.
    std::mutex claude_token_lock;
    // Makes each Codex instruction file name unique within the process.
    std::atomic<std::uint64_t> codex_file_counter{0};
};

} // namespace brindlet::state
