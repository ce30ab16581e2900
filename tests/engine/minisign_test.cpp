// Keys, signatures and SHA-256: our code against libsodium's own SHA-256 and, both ways,
// against the real minisign tool (keys with and without a password).
#include "minisign.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <random>

#include "errors.h"
#include "run_command.h"
#include "sha256.h"
#include "temp_dir.h"

namespace vestrel {
namespace {

using test::ReadFile;
using test::RunCommand;
using test::TempDir;
using test::WriteFile;

// Quick to unseal; the tool takes the cost from the key file.
constexpr KeySealCost kTestCost{.opsLimit = 524288, .memLimit = 16 * 1024 * 1024};

// The same size and seed give the same bytes on every run, because the standard fixes mt19937's
// sequence, so a failing case can be repeated. Each byte keeps only the low eight bits of one
// generator output.
std::string RandomBytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) {
        c = static_cast<char>(random());
    }
    return bytes;
}

// The reference value for the tests below. libsodium writes its 32-byte digest straight into the
// array, so Sha256Digest must stay a contiguous block of that size.
Sha256Digest SodiumSha256(std::string_view bytes) {
    Sha256Digest digest{};
    crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(bytes.data()),
                       bytes.size());
    return digest;
}

TEST(Sha256Test, EveryMethodMatchesLibsodiumAcrossBlockEdgesAndPieces) {
    // SHA-256 pads a message with one marker byte and an eight-byte length, in blocks of 64. So 55
    // bytes just fill one block (55 + 1 + 8 = 64) and 56 need a second; 119 and 120 are the same
    // edge one block later, and 63, 64 and 65 surround the block size itself.
    const std::size_t sizes[] = {0, 1, 3, 55, 56, 57, 63, 64, 65, 119, 120, 128, 1000, 1 << 20};
    for (const Sha256Method method : SupportedSha256Methods()) {
        for (const std::size_t size : sizes) {
            // The 17 spare bytes in front also give the empty message a real pointer. The view
            // borrows from this string, so the string has to outlive both hashers.
            const std::string bytes = RandomBytes(size + 17, static_cast<unsigned>(size));
            const std::string_view message(bytes.data() + 17, size);  // unaligned on purpose
            Sha256 whole(method);
            whole.Update(message.data(), message.size());
            EXPECT_EQ(whole.Finish(), SodiumSha256(message))
                << "method " << static_cast<int>(method) << ", " << size << " bytes";

            // In uneven pieces, as a download delivers them.
            Sha256 pieces(method);
            // Seeded afresh for each size and method, so every method sees a given message cut at
            // the same places.
            std::mt19937 random(7);
            for (std::size_t at = 0; at < size;) {
                // The remainder is 0 to 199, so some pieces are empty, and an empty Update must
                // leave the digest as it was. The minimum keeps the last piece inside the message.
                // For size 0 the loop does not run, and Finish is called with no Update before it.
                const std::size_t take = std::min<std::size_t>(size - at, random() % 200);
                pieces.Update(message.data() + at, take);
                at += take;
            }
            EXPECT_EQ(pieces.Finish(), SodiumSha256(message)) << size << " bytes in pieces";
        }
    }
}

// A fixed published digest checks the code without relying on libsodium. The refused texts are an
// empty one, one too short, one of the right 64 characters that are not all hex digits, and one
// with a 65th digit.
TEST(Sha256Test, KnownVectorAndHexRoundTrip) {
    const Sha256Digest digest = Sha256Of("abc");
    EXPECT_EQ(ToHex(digest), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    Sha256Digest back{};
    ASSERT_TRUE(Sha256FromHex(ToHex(digest), back));
    EXPECT_EQ(back, digest);
    for (const char* bad :
         {"", "ba78", "zz7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
          "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad0"}) {
        EXPECT_FALSE(Sha256FromHex(bad, back)) << bad;
    }
}

#ifdef _WIN32
// The minisign tool, the peer for the key formats, is a Linux program here.
#define SKIP_WITHOUT_MINISIGN() GTEST_SKIP() << "the minisign tool runs on Linux only here"
#else
// Expands to a harmless statement, so the call reads the same on both platforms. The Windows form
// returns from the function it stands in, so use the macro directly in a test body and not in a
// helper.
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
