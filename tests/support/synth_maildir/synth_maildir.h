// The synthetic mailbox as mail files: each message rendered through the outgoing MIME writer
// at 2 to 60 KB, one in five with an attachment, replies chained by Message-ID, In-Reply-To
// and References. The same seed gives the same files.
#pragma once

#include "synth_mailbox/synth_mailbox.h"
#include "util/result.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace brindlet::synth {

// The n-th message (oldest first) as RFC 5322 text; `parents` are the Message-IDs of the
// earlier messages of its thread, oldest first.
std::string render_message(const Mailbox& mailbox, std::int64_t n,
                           const std::vector<std::string>& parents);

// "<synth-{n}@bench.brindlet.test>".
std::string synth_message_id(std::int64_t n);

// The first `count` messages as a Maildir (cur/, new/, tmp/) under `folder`, unread, in
// the order a server numbers them (file-name order). Error: the failing file's path.
Status write_maildir(const std::filesystem::path& folder, const Mailbox& mailbox,
                     std::int64_t count);

} // namespace brindlet::synth
