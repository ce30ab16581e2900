// Keys and signatures: our code against the real minisign tool, both ways (keys with and without
// a password).
#include "minisign.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "errors.h"
#include "run_command.h"
#include "seven_zip.h"
#include "sha256.h"
#include "temp_dir.h"

namespace vestrel {
namespace {

using test::RandomBytes;
using test::ReadFile;
using test::RunCommand;
using test::TempDir;
using test::WriteFile;

// Quick to unseal; the tool takes the cost from the key file.
constexpr KeySealCost kTestCost{.opsLimit = 524288, .memLimit = 16 * 1024 * 1024};

#ifdef _WIN32
// The minisign tool, the peer for the key formats, is a Linux program here.
#define SKIP_WITHOUT_MINISIGN() GTEST_SKIP() << "the minisign tool runs on Linux only here"
#else
#define SKIP_WITHOUT_MINISIGN() static_cast<void>(0)
#endif

// Runs the minisign tool in folder with password (if any) on its standard input.
test::CommandResult Minisign(const TempDir& folder, std::vector<std::string> args,
                             const std::string& password = "") {
    // The password is written twice, so a second prompt finds an answer too. Without a password
    // the file holds two empty lines. Each call overwrites the file left by the one before.
    WriteFile(folder / "password.txt", password + "\n" + password + "\n");
    // The word after the script becomes the shell's $0, so only what is appended below reaches the
    // tool through "$@". The quotes keep an argument with spaces, such as "from the tool", in one
    // piece.
    std::vector<std::string> argv = {"/bin/sh", "-c", "exec minisign \"$@\" < password.txt",
                                     "minisign"};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunCommand(folder.Path(), argv);
}

// The name becomes the test's suffix, so it may hold only characters GoogleTest allows there. An
// empty password means an unsealed key file.
struct InteropCase {
    const char* name;
    std::string password;
};

class MinisignInteropTest : public ::testing::TestWithParam<InteropCase> {};

TEST_P(MinisignInteropTest, TheToolChecksOurSignaturesAndSignsWithOurKeys) {
    SKIP_WITHOUT_MINISIGN();
    TempDir dir;
    const SecretKey key = SecretKey::Generate();
    WriteFile(dir / "secret.key", SecretKeyFileText(key, GetParam().password, kTestCost));
    WriteFile(dir / "public.key", PublicKeyFile(key.Public()));
    // Random bytes follow the text, so the signature has to cover raw bytes and not just readable
    // lines.
    const std::string message = "[files]\r\nfcount=0\r\n" + RandomBytes(5000, 1);
    WriteFile(dir / "list", message);

    // Ours, checked by the tool.
    WriteFile(dir / "list.minisig", SignMessage(key, message, "release:7"));
    // No signature file is named here, so the tool looks for the message's name plus ".minisig",
    // which is why ours was saved as list.minisig.
    const auto verified = Minisign(dir, {"-V", "-p", "public.key", "-m", "list"});
    EXPECT_EQ(verified.exitCode, 0) << verified.output;
    EXPECT_NE(verified.output.find("release:7"), std::string::npos) << verified.output;

    // The tool's, made with our secret key file, checked by us.
    const auto signedByTool = Minisign(
        dir, {"-S", "-s", "secret.key", "-m", "list", "-x", "tool.minisig", "-t", "from the tool"},
        GetParam().password);
    ASSERT_EQ(signedByTool.exitCode, 0) << signedByTool.output;
    const SignatureCheck check =
        VerifySignature(key.Public(), message, ReadFile(dir / "tool.minisig"));
    EXPECT_EQ(check.status, SignatureStatus::Valid);
    EXPECT_EQ(check.trustedComment, "from the tool");
}

INSTANTIATE_TEST_SUITE_P(Keys, MinisignInteropTest,
                         ::testing::Values(InteropCase{"NoPassword", ""},
                                           InteropCase{"Password", "correct horse"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A key the tool makes unsealed (a sealed one costs the tool's 1 GiB scrypt twice; the sealed
// format is covered above, where the tool unseals ours).
TEST(MinisignTest, WeSignWithTheToolsKeysAndReadItsPublicKey) {
    SKIP_WITHOUT_MINISIGN();
    TempDir dir;
    const auto made = Minisign(dir, {"-G", "-W", "-p", "tool.pub", "-s", "tool.key"});
    ASSERT_EQ(made.exitCode, 0) << made.output;

    const std::string keyText = ReadFile(dir / "tool.key");
    EXPECT_FALSE(SecretKeyNeedsPassword(keyText));
    const SecretKey key = ReadSecretKeyFile(keyText, "");
    const auto publicKey = ParsePublicKey(ReadFile(dir / "tool.pub"));
    ASSERT_TRUE(publicKey);
    EXPECT_EQ(PublicKeyLine(*publicKey), PublicKeyLine(key.Public()));
    // The tool names the key id as a hexadecimal number, without leading zeros.
    std::string id = KeyIdText(key.Id());
    // For example, "0012AB" becomes "12AB". For an id of zeros alone the search returns npos, and
    // the minimum then leaves one "0" instead of erasing everything.
    id.erase(0, std::min(id.find_first_not_of('0'), id.size() - 1));
    EXPECT_NE(ReadFile(dir / "tool.pub").find("public key " + id + "\n"), std::string::npos);

    WriteFile(dir / "list", "the list");
    WriteFile(dir / "list.minisig", SignMessage(key, "the list", "ours"));
    const auto verified = Minisign(dir, {"-V", "-p", "tool.pub", "-m", "list"});
    EXPECT_EQ(verified.exitCode, 0) << verified.output;
}

TEST(MinisignTest, TheToolsLegacySignatureIsAcceptedToo) {
    SKIP_WITHOUT_MINISIGN();
    TempDir dir;
    const SecretKey key = SecretKey::Generate();
    WriteFile(dir / "secret.key", SecretKeyFileText(key, ""));
    WriteFile(dir / "list", "legacy");
    // Here -l asks the tool for the legacy form. The check of the first two digits below proves
    // that it was used; without it, a prehashed signature would pass this test as well.
    ASSERT_EQ(Minisign(dir, {"-S", "-l", "-s", "secret.key", "-m", "list"}).exitCode, 0);
    const std::string signature = ReadFile(dir / "list.minisig");
    // "Ed" (base64 "RW..."), the plain algorithm, not the prehashed "ED" ("RU...").
    ASSERT_EQ(signature.substr(signature.find('\n') + 1, 2), "RW");
    EXPECT_EQ(VerifySignature(key.Public(), "legacy", signature).status, SignatureStatus::Valid);
}

TEST(MinisignTest, WhatASignatureCheckRefuses) {
    const SecretKey key = SecretKey::Generate();
    const SecretKey other = SecretKey::Generate();
    const std::string message = "[files]\r\nfcount=1\r\nF1=a|1|2|c\r\n";
    const std::string good = SignMessage(key, message, "release:3");
    // The trusted comment's line, changed: its own signature no longer holds.
    std::string otherComment = good;
    // Both texts are nine characters long, so nothing else in the file moves.
    otherComment.replace(otherComment.find("release:3"), 9, "release:9");
    // One base64 digit of the signature line changed.
    std::string flipped = good;
    const std::size_t line2 = flipped.find('\n') + 1;
    // The first 10 bytes of this line, the algorithm and the key id, end within digit 13. Digit 20
    // therefore falls in the signature itself, and the result is Mismatch rather than OtherKey.
    // Choosing between two letters makes sure that the digit really changes.
    flipped[line2 + 20] = flipped[line2 + 20] == 'A' ? 'B' : 'A';

    struct Case {
        const char* name;
        std::string message;
        std::string signature;
        SignatureStatus expected;
    };
    // Malformed means the text could not be read as a signature, while OtherKey and Mismatch need
    // a readable one. The huge case starts with a valid signature, so it shows that a long tail is
    // refused and not ignored.
    const Case cases[] = {
        {"valid", message, good, SignatureStatus::Valid},
        {"valid with CRLF lines", message,
         [&] {
             std::string crlf;
             for (char c : good) {
                 crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
             }
             return crlf;
         }(),
         SignatureStatus::Valid},
        {"another key", message, SignMessage(other, message, "release:3"),
         SignatureStatus::OtherKey},
        {"other bytes", message + " ", good, SignatureStatus::Mismatch},
        {"changed trusted comment", message, otherComment, SignatureStatus::Mismatch},
        {"changed signature", message, flipped, SignatureStatus::Mismatch},
        {"cut after two lines", message, good.substr(0, good.find('\n', line2) + 1),
         SignatureStatus::Malformed},
        {"cut inside the signature", message, good.substr(0, line2 + 30),
         SignatureStatus::Malformed},
        {"empty", message, "", SignatureStatus::Malformed},
        {"an HTML page", message, "<html><body>404</body></html>\n\n\n\n",
         SignatureStatus::Malformed},
        {"huge", message, good + std::string(100000, '\n'), SignatureStatus::Malformed},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VerifySignature(key.Public(), c.message, c.signature).status, c.expected)
            << c.name;
    }
}

TEST(MinisignTest, KeyTextsRoundTripAndJunkIsRefused) {
    const SecretKey key = SecretKey::Generate();
    const PublicKey publicKey = key.Public();
    // A key is accepted as its bare line, as a whole file with its comment, and with blanks and a
    // CRLF around it, as a pasted key may have.
    for (const std::string& text : {PublicKeyLine(publicKey), PublicKeyFile(publicKey),
                                    "  " + PublicKeyLine(publicKey) + "\r\n"}) {
        const auto parsed = ParsePublicKey(text);
        ASSERT_TRUE(parsed) << text;
        EXPECT_EQ(parsed->key, publicKey.key);
        EXPECT_EQ(parsed->id, publicKey.id);
    }
    // Two keys in one text are refused instead of the first being taken, and a comment line alone
    // does not count as a key.
    for (const std::string& junk :
         {std::string(), std::string("RWQ"), PublicKeyLine(publicKey).substr(1),
          PublicKeyLine(publicKey) + "\n" + PublicKeyLine(publicKey),
          std::string("untrusted comment: nothing\n")}) {
        EXPECT_FALSE(ParsePublicKey(junk)) << junk;
    }

    const std::string sealed = SecretKeyFileText(key, "pw", kTestCost);
    EXPECT_TRUE(SecretKeyNeedsPassword(sealed));
    EXPECT_EQ(ReadSecretKeyFile(sealed, "pw").Bytes(), key.Bytes());
    // A wrong password must throw, never return a key with wrong bytes. An unsealed file, further
    // down, opens whatever password is given.
    EXPECT_THROW(ReadSecretKeyFile(sealed, "wrong"), Error);
    const std::string open = SecretKeyFileText(key, "");
    EXPECT_FALSE(SecretKeyNeedsPassword(open));
    EXPECT_EQ(ReadSecretKeyFile(open, "ignored").Bytes(), key.Bytes());
    // A text that is not a secret key throws; a plain false would look like an unsealed key.
    EXPECT_THROW(SecretKeyNeedsPassword(PublicKeyFile(publicKey)), Error);
    // A damaged unsealed key: its public half no longer belongs to its secret half.
    std::string damaged = open;
    // The key line starts one past the line end, so this is its digit 119, counted from zero. It
    // lies in byte 89 (119 * 6 / 8), within the secret seed at bytes 62 to 93, and the stored
    // public half stays unchanged.
    const std::size_t at = damaged.find('\n') + 120;
    damaged[at] = damaged[at] == 'A' ? 'B' : 'A';
    EXPECT_THROW(ReadSecretKeyFile(damaged, ""), Error);
}

}  // namespace
}  // namespace vestrel
