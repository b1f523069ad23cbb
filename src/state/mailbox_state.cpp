/*
 * Wraps the optional slots of MailboxState so that an unfilled one gives a fallback, where
 * invoking an empty std::function would throw std::bad_function_call. The functions take no lock,
 * so a slot must be filled before other threads can call it and not be replaced while they do.
 */
#include "state/mailbox_state.h"

#include <chrono>

namespace brindlet::state {

std::int64_t mailbox_now_ms(const MailboxState& mailbox) {
    if (mailbox.clock)
        return mailbox.clock();
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

Result<std::string> mailbox_google_token(const MailboxState& mailbox, const std::string& key) {
    if (!mailbox.google_token)
        return fail("Neprisijungta prie Gmail", ErrorKind::signed_out);
    return mailbox.google_token(key);
}

void mailbox_forget_google_token(const MailboxState& mailbox, const std::string& key) {
    if (mailbox.forget_google_token)
        mailbox.forget_google_token(key);
}

std::optional<records::CodeItem> mailbox_detect_login_code(const MailboxState& mailbox,
                                                           const records::MessageView& message) {
    if (!mailbox.detect_login_code)
        return std::nullopt;
    return mailbox.detect_login_code(message);
}

} // namespace brindlet::state
