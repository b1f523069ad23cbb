// The interface language reaches the core through set_ui_lang, and the core's own texts follow.
#include "cmd/dispatch.h"
#include "cmd/store_commands.h"
#include "db/settings.h"
#include "shell/localize.h"
#include "unit/store/store_env.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace brindlet::cmd {
namespace {

class UiLang : public testing::StoreEnv {
protected:
    UiLang() {
        register_store_commands(*secret_store);
        // The context holds a bare pointer to this fixture's state. The destructor has to clear it
        // before the base class lets the state go, or a later command could reach a dead object.
        set_command_context({nullptr, state.get(), nullptr});
    }
    ~UiLang() override { set_command_context({}); }

    // The reply is caught by reference to a local, so this works only for a command that answers
    // before command_dispatch returns.
    Reply call(std::string_view args) {
        Reply reply;
        EXPECT_TRUE(command_dispatch({"set_ui_lang", std::string(args), "main", [&reply](Reply r) {
                                          reply = r;
                                      }}));
        return reply;
    }
    std::string stored() {
        // A marker in place of a missing value keeps it apart from an empty text that was really
        // stored.
        return db::db_get_setting(*state->main_db, "ui_lang").value_or("<absent>");
    }
};

TEST_F(UiLang, KnownCodesAreStoredAsTheyAreAndAnythingElseAsEnglish) {
    // Codes match exactly: capitals, a region suffix or the related code "no" are not recognised
    // and become "en".
    const std::pair<const char*, const char*> cases[] = {
        {"lt", "lt"},    {"uk", "uk"}, {"nb", "nb"}, {"de", "de"}, {"LT", "en"},
        {"lt-LT", "en"}, {"no", "en"}, {"x", "en"},  {"", "en"},
    };
    for (const auto& [lang, expected] : cases) {
        const Reply reply = call(fmt::format(R"({{"lang":"{}"}})", lang));
        EXPECT_TRUE(reply.ok) << reply.json;
        // Replacing an unknown code is no error. The command answers null just as for a known one,
        // so the stored value is the only sign of it.
        EXPECT_EQ(reply.json, "null");
        EXPECT_EQ(stored(), expected) << lang;
    }
    // An empty code is accepted above, but a missing key is refused.
    EXPECT_EQ(
        call("{}").json,
        R"("invalid args `lang` for command `set_ui_lang`: command set_ui_lang missing required key lang")");
}

TEST_F(UiLang, TheCoresTextsFollowTheStoredLanguage) {
    // A function, so that each check asks afresh and sees the language stored by then.
    const auto text = [this] {
        return shell::localize(*state, "Pranešimai veikia", "Notifications work");
    };
    // Nothing has been stored yet, and the texts are Lithuanian by default.
    EXPECT_EQ(text(), "Pranešimai veikia");
    EXPECT_EQ(get_settings(ctx(), *secret_store).summary_lang, "lietuvių");
    ASSERT_TRUE(call(R"({"lang":"en"})").ok);
    EXPECT_EQ(text(), "Notifications work");
    // The summary language was never set here. It follows the interface language as well.
    EXPECT_EQ(get_settings(ctx(), *secret_store).summary_lang, "anglų");
}

} // namespace
} // namespace brindlet::cmd
