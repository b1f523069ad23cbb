/*
 * Verifies minisign signatures from two sources: ones made in the process by ReleaseKey and ones
 * written by the minisign tool. Verify::check drives the whole path, writing the file, parsing key
 * and signature, and verifying through an open descriptor; it answers with the trusted comment or
 * an error. The tampering cases start from one good signature and break a single thing each, so a
 * refusal points to its cause.
 */
#include "support/release_signer.h"
#include "support/test_folder.h"
#include "update/minisign.h"

#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace brindlet::update::minisign {
namespace {

using testing::ReleaseKey;
using testing::SignOptions;

// Signed as the trusted comment and expected back unchanged. The tool test puts it between single
// quotes in a shell command, so it must not contain one.
constexpr const char* kComment = "version:1.3.0 platform:linux-x86_64";

class Verify : public ::testing::Test {
protected:
    // The verifier's answer for `file` checked against `signature_text` under `key`.
    Result<std::string> check(const std::string& file, const std::string& signature_text,
                              const ReleaseKey& with) {
        testing::write_file(dir / "package", file);
        const int fd = ::open((dir / "package").c_str(), O_RDONLY | O_CLOEXEC);
        EXPECT_GE(fd, 0);
        auto public_key = parse_public_key(with.public_file_base64());
        EXPECT_TRUE(public_key.ok());
        auto signature = parse_signature(signature_text);
        // A signature that does not parse is returned in the same form as one that does not
        // verify, so one table can hold both kinds of damage.
        Result<std::string> answer = signature ? verify_file(*public_key, *signature, fd)
                                               : Result<std::string>(signature.failure());
        ::close(fd);
        return answer;
    }

    testing::TestFolder dir;
    ReleaseKey key;
    // 200,003 bytes with an end that differs from the filling.
    const std::string package = std::string(200'000, 'p') + "end";
};

TEST_F(Verify, TakesPrehashedLegacyAndCrlfSignatures) {
    // The flag is tried both ways with LF line ends, and CRLF once, because signature files may
    // pass through tools that change line ends.
    for (const SignOptions& options :
         {SignOptions{true, "\n"}, SignOptions{false, "\n"}, SignOptions{true, "\r\n"}}) {
        auto answer = check(package, key.signature_file(package, kComment, options), key);
        ASSERT_TRUE(answer.ok()) << answer.error();
        EXPECT_EQ(*answer, kComment);
    }
}

TEST_F(Verify, RefusesEveryTamperingWithATextThatSaysSignature) {
    const std::string good = key.signature_file(package, kComment);
    std::string flipped = package;
    // Flips one bit and keeps the length, so only a check of the content can notice it.
    flipped[100] ^= 1;
    std::string edited = good;
    // Five characters replace five, so the line layout stays valid and the refusal has to come
    // from the signature that covers the trusted comment.
    edited.replace(edited.find("1.3.0"), 5, "9.9.9");
    // The search starts before the final newline, so it finds the one that ends the third line,
    // and the +1 keeps it. For "a\nb\n" it starts at 2, finds 1 and leaves "a\n".
    const std::string three_lines = good.substr(0, good.rfind('\n', good.size() - 2) + 1);
    std::string bad_base64 = good;
    // "!" is outside the Base64 alphabet, and here it becomes the first character of the second
    // line.
    bad_base64.insert(bad_base64.find('\n') + 1, "!");
    std::string algorithm = good;
    {
        const auto start = algorithm.find('\n') + 1;
        const auto end = algorithm.find('\n', start);
        // Decodes the second line, overwrites its two algorithm bytes and encodes it again. The
        // length does not change, so the rest of the signature stays well formed.
        auto raw = base64::decode_strict(algorithm.substr(start, end - start));
        ASSERT_TRUE(raw.ok());
        raw->replace(0, 2, "Xy");
        algorithm.replace(start, end - start, base64::encode(*raw));
    }
    const ReleaseKey other;
    // The texts are copied into each case but the key is only pointed to, so both keys must
    // outlive the loop.
    struct Case {
        const char* name;
        std::string file;
        std::string signature;
        const ReleaseKey* with;
    };
    for (const Case& c : {
             Case{"flipped package byte", flipped, good, &key},
             Case{"edited trusted comment", package, edited, &key},
             Case{"wrong key", package, good, &other},
             Case{"three lines", package, three_lines, &key},
             Case{"bad Base64", package, bad_base64, &key},
             Case{"algorithm Xy", package, algorithm, &key},
             Case{"another key's signature", package, other.signature_file(package, kComment),
                  &key},
         }) {
        auto answer = check(c.file, c.signature, *c.with);
        ASSERT_FALSE(answer.ok()) << c.name;
        // The wording is a contract: install_release shows its bad-signature message for an
        // install failure that mentions the signature, so each refusal has to contain the word.
        EXPECT_NE(answer.error().find("signature"), std::string::npos) << c.name;
    }
}

TEST(PublicKey, ReadsTheKeyLineAndRefusesOtherShapes) {
    const ReleaseKey key;
    EXPECT_TRUE(parse_key_line(key.key_line()).ok());
    auto whole = parse_public_key(key.public_file_base64());
    ASSERT_TRUE(whole.ok());
    EXPECT_EQ(whole->key, parse_key_line(key.key_line())->key);
    EXPECT_EQ(key.public_file_base64().size(), 152u); // the build setting's length
    // The key line is good input for parse_key_line but not here, where the Base64 of the whole
    // public key file is expected.
    for (const std::string& bad : {std::string(), std::string("bm90IGEga2V5"), key.key_line()})
        EXPECT_FALSE(parse_public_key(bad).ok()) << bad;
}

// The real minisign tool's files read and verify, so the formats are the tool's, not only ours.
TEST(MinisignTool, ItsKeyAndSignatureVerify) {
    // On CI a missing tool is a failure, so this check cannot drop out unnoticed; elsewhere the
    // test is skipped.
    if (std::system("command -v minisign >/dev/null 2>&1") != 0) {
        if (std::getenv("CI"))
            FAIL() << "minisign is missing (scripts/install-deps installs it)";
        GTEST_SKIP() << "minisign is not installed";
    }
    testing::TestFolder dir;
    testing::write_file(dir / "package", "the package bytes\n");
    const std::string d = dir.path().string();
    // The && chain makes any failed step give a nonzero status. -W creates a key without a
    // password, which would otherwise be asked for; -l signs in the legacy form, and -x gives that
    // signature its own file so package.minisig is not overwritten.
    ASSERT_EQ(std::system(("cd " + d +
                           " && minisign -G -W -p k.pub -s k.key >/dev/null && "
                           "minisign -S -s k.key -m package -t '" +
                           std::string(kComment) +
                           "' >/dev/null && minisign -S -l -s k.key -m package -x legacy.minisig "
                           "-t '" +
                           std::string(kComment) + "' >/dev/null")
                              .c_str()),
              0);
    auto key = parse_public_key(base64::encode(testing::read_file(dir / "k.pub")));
    ASSERT_TRUE(key.ok()) << key.error();
    for (const char* name : {"package.minisig", "legacy.minisig"}) {
        auto signature = parse_signature(testing::read_file(dir / name));
        ASSERT_TRUE(signature.ok()) << name << ": " << signature.error();
        // Opened anew for each signature, so the second check starts at offset 0 wherever the
        // first one stopped reading.
        const int fd = ::open((dir / "package").c_str(), O_RDONLY | O_CLOEXEC);
        auto comment = verify_file(*key, *signature, fd);
        ::close(fd);
        ASSERT_TRUE(comment.ok()) << name << ": " << comment.error();
        EXPECT_EQ(*comment, kComment);
    }
}

} // namespace
} // namespace brindlet::update::minisign
