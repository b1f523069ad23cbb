/*
 * Gets attachment bytes through attachment_bytes, either decoded from the id itself or downloaded
 * from the fake Gmail, and checks which way is taken and how empty or damaged data comes back.
 */
#include "gmail/attachments.h"
#include "support/gmail_fixture.h"
#include "util/base64.h"

namespace brindlet::gmail {
namespace {

class FixedToken : public GmailTokenProvider {
public:
    // Counts token requests, so the test can show that an inline attachment needs none.
    int asked = 0;
    Result<std::string> gmail_access_token() override {
        ++asked;
        return std::string(kToken);
    }
};

TEST_F(GmailTest, AttachmentRoads) {
    FixedToken tokens;
    std::string content = "ąčę bytes";
    EXPECT_EQ(attachment_bytes(api, tokens, "m1", "data:" + base64::encode(content)).value(),
              content);
    EXPECT_TRUE(cloud.requests().empty());
    EXPECT_EQ(tokens.asked, 0);

    // Not canonical Base64 after "data:": an ordinary Gmail id, sent as one path segment.
    gmail().set_attachment("m1", "data:QR", base64::encode_url("raw"));
    EXPECT_EQ(attachment_bytes(api, tokens, "m1", "data:QR").value(), "raw");
    EXPECT_EQ(calls("GET /messages/{id}/attachments/{id}").front().target,
              path("/messages/m1/attachments/data%3AQR"));

    // Empty data is a valid attachment of zero bytes, while one set to nullopt is an error.
    gmail().set_attachment("m1", "empty", "");
    EXPECT_EQ(attachment_bytes(api, tokens, "m1", "empty").value(), "");
    gmail().set_attachment("m1", "none", std::nullopt);
    EXPECT_EQ(attachment_bytes(api, tokens, "m1", "none").error(), "Priedas tuščias");
    // The + sign is not in the URL-safe Base64 alphabet, so decoding fails.
    gmail().set_attachment("m1", "bad", "a+b");
    EXPECT_FALSE(attachment_bytes(api, tokens, "m1", "bad").ok());
    EXPECT_TRUE(
        attachment_bytes(api, tokens, "m1", "missing").error().starts_with("Gmail klaida (404"));
}

} // namespace
} // namespace brindlet::gmail
