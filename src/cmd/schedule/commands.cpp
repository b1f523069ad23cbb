/*
 * Fills the command table with the compose commands: sending, attachments and signatures through
 * their own registration functions, spelling and scheduling here. A scheduling handler gets the
 * active compose context, reads its arguments from the call, runs the operation and turns the
 * outcome into JSON text. The spelling handlers need no account and do their work through
 * run_blocking.
 */
#include "cmd/schedule/commands.h"

#include "cmd/ai_cmd/signatures.h"
#include "cmd/attachments/attachments.h"
#include "cmd/dispatch.h"
#include "cmd/schedule/delayed.h"
#include "cmd/schedule/schedule.h"
#include "cmd/send/commands.h"
#include "records/codec.h"
#include "spell/spell.h"
#include "util/bounded_gather.h"
#include "util/http.h"
#include "util/test_env.h"

namespace brindlet::cmd::schedule {

void register_compose_commands() {
    send::register_send_commands();
    attachments::register_attachment_commands();
    signatures::register_signature_commands();
    register_handler("spell_set_langs", [](const Call& call) -> Result<std::string> {
        const std::vector<std::string> langs = call.strings("langs");
        (void)run_blocking(call.runtime(), [&] {
            spell::spell_set_langs(http::shared_client(),
                                   test_env::remote_base("https://cdn.jsdelivr.net"), langs);
            // run_blocking passes the lambda's value on, so this step returns a number that is
            // thrown away.
            return 0;
        });
        // The client gets null with no word on how the language step went.
        return json_null();
    });
    register_handler("spell_check", [](const Call& call) -> Result<std::string> {
        const std::vector<std::string> words = call.strings("words");
        return records::write(
            run_blocking(call.runtime(), [&] { return spell::spell_check_words(words); }));
    });
    register_handler("spell_suggest", [](const Call& call) -> Result<std::string> {
        const std::string word = call.str("word");
        const std::string lang = call.str("lang");
        return records::write(
            run_blocking(call.runtime(), [&] { return spell::spell_suggestions(word, lang); }));
    });
    register_handler("send_email", [](const Call& call) -> Result<std::string> {
        // Without an active context the command ends here with that error, before the input is
        // read or anything is queued.
        BRINDLET_TRY_ASSIGN(auto ctx, send::active_compose_ctx(call));
        // Answers once the send is settled, so it lasts as long as the delivery; send_delayed
        // answers as soon as its row is queued.
        return null_or(send_now(ctx, call.record<records::SendInput>("input")));
    });
    register_handler("schedule_send", [](const Call& call) -> Result<std::string> {
        BRINDLET_TRY_ASSIGN(auto ctx, send::active_compose_ctx(call));
        return null_or(
            schedule_send(ctx, call.record<records::SendInput>("input"), call.i64("runAt")));
    });
    register_handler("list_scheduled", [](const Call& call) -> Result<std::string> {
        BRINDLET_TRY_ASSIGN(auto ctx, send::active_compose_ctx(call));
        BRINDLET_TRY_ASSIGN(auto rows, list_scheduled(ctx));
        return records::write(rows);
    });
    register_handler("cancel_scheduled", [](const Call& call) -> Result<std::string> {
        BRINDLET_TRY_ASSIGN(auto ctx, send::active_compose_ctx(call));
        return null_or(cancel_scheduled(ctx, call.i64("id")));
    });
    register_handler("snooze_thread", [](const Call& call) -> Result<std::string> {
        BRINDLET_TRY_ASSIGN(auto ctx, send::active_compose_ctx(call));
        return null_or(
            snooze_thread(ctx, call.str("threadId"), call.i64("until"), call.str("label")));
    });
    register_handler("send_delayed", [](const Call& call) -> Result<std::string> {
        BRINDLET_TRY_ASSIGN(auto ctx, send::active_compose_ctx(call));
        // `delayMs` is a length added to the mailbox's current time: 10000 means ten seconds from
        // now.
        BRINDLET_TRY_ASSIGN(auto id, send_delayed(call.runtime(), call.app(), ctx,
                                                  call.record<records::SendInput>("input"),
                                                  call.i64("delayMs")));
        // The client needs this id for cancel_delayed and to match the "delayed-sent" event.
        return std::to_string(id);
    });
    register_handler("cancel_delayed", [](const Call& call) -> Result<std::string> {
        BRINDLET_TRY_ASSIGN(auto ctx, send::active_compose_ctx(call));
        // False is not an error: the row no longer waited, for instance because its task had
        // claimed it.
        BRINDLET_TRY_ASSIGN(bool taken, cancel_delayed(ctx, call.i64("id")));
        return json_bool(taken);
    });
}

} // namespace brindlet::cmd::schedule
