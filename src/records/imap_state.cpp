/*
 * Reads the stored text, replacing a failed read with a default State.
 */
#include "records/imap_state.h"

namespace brindlet::records {

State read_state_or_empty(std::string_view text) {
    auto r = read_text<State>(text);
    return r ? std::move(r).value() : State{};
}

} // namespace brindlet::records
