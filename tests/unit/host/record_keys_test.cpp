// The front end's record types and the C++ records they read must carry the same keys.
#include "records/accounts.h"
#include "records/ai.h"
#include "records/labels.h"
#include "records/results.h"
#include "records/schedule.h"
#include "records/send_input.h"
#include "records/settings.h"
#include "records/views.h"

#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <tuple>

namespace brindlet::records {
namespace {

// Declared ahead because collect and the Flatten overload of add_field call each other.
template <class R> void collect(std::set<std::string>& out);

template <class R, class M, class O>
void add_field(std::set<std::string>& out, const Field<R, M, O>& field) {
    out.emplace(field.key);
}

// A flattened member adds the keys of its own type at the same level, however deep the nesting,
// and no key for itself.
template <class R, class M> void add_field(std::set<std::string>& out, const Flatten<R, M>&) {
    collect<M>(out);
}

// std::apply unpacks the tuple of fields and the fold calls add_field once per entry, with
// overload resolution picking the Field or the Flatten form.
template <class R> void collect(std::set<std::string>& out) {
    std::apply([&](const auto&... f) { (add_field(out, f), ...); }, RecordDef<R>::fields);
}

template <class R> std::set<std::string> cpp_keys() {
    std::set<std::string> out;
    collect<R>(out);
    return out;
}

// "export interface Name extends Base { key?: type; … }" blocks of types.ts, bases merged in.
std::map<std::string, std::set<std::string>> ts_interfaces() {
    // If the file cannot be opened the text stays empty and no interface is found, so the lookups
    // in the test fail instead of passing quietly.
    std::ifstream in(BRINDLET_API_TYPES);
    std::stringstream text;
    text << in.rdbuf();
    const std::string source = text.str();
    std::map<std::string, std::set<std::string>> out;
    std::map<std::string, std::string> bases;
    // A block runs to the first closing brace, so the body of an interface must hold none of its
    // own.
    const std::regex block(R"(export interface (\w+)(?: extends (\w+))? \{([^}]*)\})");
    // A key counts only as the first word of an indented line, with or without a question mark: "
    // id?: string;" gives id.
    const std::regex key(R"(\n\s+(\w+)\??:)");
    for (std::sregex_iterator it(source.begin(), source.end(), block), end; it != end; ++it) {
        const std::string name = (*it)[1];
        if ((*it)[2].matched)
            bases[name] = (*it)[2];
        const std::string body = (*it)[3];
        for (std::sregex_iterator k(body.begin(), body.end(), key); k != end; ++k)
            out[name].insert((*k)[1]);
    }
    // Done after the scan because a base may stand below the interface that extends it.
    for (const auto& [name, base] : bases)
        out[name].insert(out[base].begin(), out[base].end());
    return out;
}

TEST(RecordKeys, FrontEndTypesMatchTheRecords) {
    const auto ts = ts_interfaces();
    // Only the key names are compared; value types and optional marks are not looked at.
    const std::map<std::string, std::set<std::string>> cpp{
        {"ThreadRow", cpp_keys<ThreadRow>()},
        {"CountsView", cpp_keys<CountsView>()},
        {"SyncResult", cpp_keys<SyncResult>()},
        {"MessageRef", cpp_keys<MessageRef>()},
        {"AccountView", cpp_keys<AccountView>()},
        {"SettingsView", cpp_keys<SettingsView>()},
        {"UpdateInfo", cpp_keys<UpdateInfo>()},
        {"Label", cpp_keys<Label>()},
        {"Project", cpp_keys<Project>()},
        {"ContactRow", cpp_keys<ContactRow>()},
        {"ScheduledItem", cpp_keys<ScheduledItem>()},
        {"Snippet", cpp_keys<Snippet>()},
        {"SettingsInput", cpp_keys<SettingsInput>()},
        {"StorageInfo", cpp_keys<StorageInfo>()},
        {"AccountStorage", cpp_keys<AccountStorage>()},
        {"UsageReport", cpp_keys<UsageReport>()},
        {"UsageRow", cpp_keys<UsageRow>()},
        {"CliAuthStatus", cpp_keys<CliAuthStatus>()},
        {"Rule", cpp_keys<Rule>()},
        {"ImapInput", cpp_keys<ImapInput>()},
        {"ImapGuess", cpp_keys<ImapGuess>()},
        {"DigestView", cpp_keys<DigestView>()},
        {"AmountRow", cpp_keys<AmountRow>()},
        {"CalendarStatus", cpp_keys<CalendarStatus>()},
        {"SendInput", cpp_keys<SendInput>()},
        {"InlineImage", cpp_keys<InlineImage>()},
    };
    for (const auto& [name, keys] : cpp) {
        // Asserted first because at() throws for an unknown name.
        ASSERT_TRUE(ts.contains(name)) << name;
        // The sets must be equal, so a key missing on either side fails the test.
        EXPECT_EQ(ts.at(name), keys) << name;
    }
    EXPECT_EQ(ts.at("UnifiedThreadRow"), cpp_keys<UnifiedThreadRow>());
}

} // namespace
} // namespace brindlet::records
