/*
 * Registers readers that turn JSON arguments into typed records, one for each record name listed
 * in register_command_inputs().
 */
#include "cmd/command_inputs.h"

#include "cmd/args.h"
#include "records/accounts.h"
#include "records/inputs.h"
#include "records/labels.h"
#include "records/send_input.h"
#include "records/views.h"

#include <any>
#include <string_view>

namespace brindlet::cmd {

namespace {

// The reader wraps its result in std::any, so whoever takes it out must ask for exactly R; a
// failed read is passed on as the error.
template <class R> void reader(std::string_view record) {
    register_record_reader(record, [](const nlohmann::json& value) -> Result<std::any> {
        BRINDLET_TRY_ASSIGN(auto r, records::read_value<R>(value));
        return std::any(std::move(r));
    });
}

} // namespace

void register_command_inputs() {
    reader<records::SendInput>("SendInput");
    reader<records::NewEvent>("NewEvent");
    reader<ImapInput>("ImapInput");
    reader<records::Project>("Project");
    reader<records::Rule>("Rule");
    reader<records::AskTurn>("AskTurn");
}

} // namespace brindlet::cmd
