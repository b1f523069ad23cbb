/*
 * Checks how account details are read from the payload of a Microsoft ID token, and which texts
 * count as an e-mail address. Tokens are built on the spot by token_of, so each case states its
 * JSON in plain sight. The result is either claims, with a chosen address, all usable addresses, a
 * name and a consumer flag, or an error text.
 */
#include "auth/claims.h"
#include "util/base64.h"

#include <gtest/gtest.h>

namespace brindlet::auth {
namespace {

// Joins three parts with dots. Only the payload matters to these tests; the last part is a fixed
// word.
std::string token_of(const std::string& payload) {
    return base64::encode_url(R"({"alg":"none"})") + "." + base64::encode_url(payload) + ".sig";
}

TEST(MsIdTokenClaims, ReadsTheAddressNameAndTenant) {
    struct Case {
        std::string payload;
        std::string email;
        std::vector<std::string> addresses;
        std::string name;
        bool consumer;
    };
    // In the first case "x" has no @ and is skipped, so the trimmed, lower-cased
    // preferred_username becomes the address and upn follows it in the list. In the second, İ
    // lower-cases to two scalar values, a name that looks like an address comes out empty, and the
    // upper-case tid does not count as consumer. In the third, numbers are treated as absent.
    const std::string consumer(kConsumerTenant);
    const std::vector<Case> cases = {
        {R"({"email":"x","preferred_username":"  Ona@Example.COM ","upn":"o@w.lt","name":" Ona ",)"
         R"("tid":")" +
             consumer + R"("})",
         "ona@example.com",
         {"ona@example.com", "o@w.lt"},
         "Ona",
         true},
        {R"({"email":"İA@X.LT","name":"ona@x.lt","tid":"9188040D-6C67-4C5B-B112-36A304B66DAD"})",
         "i\u0307a@x.lt",
         {"i\u0307a@x.lt"},
         "",
         false},
        {R"({"email":7,"upn":"w@corp.example","name":3})",
         "w@corp.example",
         {"w@corp.example"},
         "",
         false},
    };
    for (const Case& c : cases) {
        auto claims = ms_id_token_claims(token_of(c.payload));
        ASSERT_TRUE(claims) << c.payload << ": " << claims.error();
        EXPECT_EQ(claims->email, c.email);
        EXPECT_EQ(claims->addresses, c.addresses);
        EXPECT_EQ(claims->name, c.name);
        EXPECT_EQ(claims->consumer, c.consumer) << c.payload;
    }
    // Two parts, and padding left on the payload, still read.
    const std::string two_parts = "h." + base64::encode_url(R"({"upn":"a@b.c"})") + "==";
    EXPECT_EQ(ms_id_token_claims(two_parts)->email, "a@b.c");
}

TEST(MsIdTokenClaims, Refusals) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "Microsoft negrąžino paskyros duomenų"},
        {"no-dot-at-all", "Microsoft negrąžino paskyros duomenų"},
        {token_of(R"({"email":"no at","preferred_username":5})"),
         "Microsoft negrąžino el. pašto adreso"},
        {token_of(R"(["a@b.c"])"), "Microsoft negrąžino el. pašto adreso"},
    };
    for (const auto& [token, error] : cases)
        EXPECT_EQ(ms_id_token_claims(token).error(), error) << token;
    // Decoder and reader failures carry their own descriptions, never an empty text.
    for (const std::string& token : {std::string("h.QR.s"), std::string("h.a*b.s"),
                                     "h." + base64::encode_url("{not json") + ".s"}) {
        // QR carries 12 bits for one byte, and its four spare bits are 0001 instead of zero, so
        // decoding fails; the star is outside the alphabet; the last one decodes but is not JSON.
        auto refused = ms_id_token_claims(token);
        ASSERT_FALSE(refused) << token;
        EXPECT_FALSE(refused.error().empty());
        EXPECT_EQ(refused.error().find("Microsoft"), std::string::npos) << refused.error();
    }
}

TEST(IsValidEmail, FollowsItsFiveRulesAndNoOther) {
    // A second @ and doubled dots are accepted. A dot at either end of the domain is not, nor is
    // white space, including U+00A0 and U+3000.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"ona@example.com", true},        {"ona@ex@ample.com", true},
        {"o..na@example..com", true},     {"žygis@pavyzdys.lt", true},
        {"onaexample.com", false},        {"@example.com", false},
        {"ona@example", false},           {"ona@.example.com", false},
        {"ona@example.com.", false},      {"ona @example.com", false},
        {"ona@example.com\t", false},     {"ona@exa\u00a0mple.com", false},
        {"ona@exa\u3000mple.com", false}, {"", false},
    };
    for (const auto& [text, valid] : cases)
        EXPECT_EQ(is_valid_email(text), valid) << text;
}

} // namespace
} // namespace brindlet::auth
