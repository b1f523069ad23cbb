/*
 * Tests a comma-separated label text by walking its items in place, and applies that test to each
 * message of a list.
 */
#include "records/views.h"

#include <algorithm>

namespace brindlet::records {

bool has_label(std::string_view labels, std::string_view wanted) {
    std::size_t start = 0;
    while (true) {
        std::size_t comma = labels.find(',', start);
        // After the last comma the count is npos - start, which substr cuts down to what remains.
        if (labels.substr(start, comma - start) == wanted)
            return true;
        if (comma == std::string_view::npos)
            return false;
        start = comma + 1;
    }
}

bool all_drafts(const std::vector<MessageView>& messages) {
    return std::all_of(messages.begin(), messages.end(),
                       [](const MessageView& m) { return has_label(m.labels, "DRAFT"); });
}

} // namespace brindlet::records
