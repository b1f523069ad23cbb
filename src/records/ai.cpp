/*
 * Turns the text of an AI reply into records; a failure is either passed on behind a fixed prefix
 * or replaced by an empty value.
 */
#include "records/ai.h"

namespace brindlet::records {

namespace {

constexpr std::string_view unreadable = "Nepavyko perskaityti AI atsakymo: ";

template <class T> Result<T> read_reply(std::string_view text) {
    auto r = read_text<T>(text);
    if (!r)
        return fail(std::string(unreadable) + r.error());
    return r;
}

} // namespace

Result<std::vector<S>> read_project_suggestions(std::string_view text) {
    return read_reply<std::vector<S>>(text);
}

Result<DigestAi> read_digest(std::string_view text) {
    return read_reply<DigestAi>(text);
}

AskPlan read_plan_or_empty(std::string_view text) {
    auto r = read_text<AskPlan>(text);
    // A plan that fails partway is dropped whole, so keywords already read are not kept.
    return r ? std::move(r).value() : AskPlan{};
}

} // namespace brindlet::records
