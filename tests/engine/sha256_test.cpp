// SHA-256 by every method this processor has, against libsodium's own.
#include "sha256.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <random>
#include <string>
#include <string_view>

#include "seven_zip.h"

namespace vestrel {
namespace {

using test::RandomBytes;

// Compares the Sha256 class with libsodium, which serves as the reference through this helper.
// Each supported method hashes the same messages once whole and once in pieces, and both digests
// must equal the reference. A second test pins the digest of "abc" and the conversion to and from
// hex.
Sha256Digest SodiumSha256(std::string_view bytes) {
    Sha256Digest digest{};
    crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(bytes.data()),
                       bytes.size());
    return digest;
}

TEST(Sha256Test, EveryMethodMatchesLibsodiumAcrossBlockEdgesAndPieces) {
    // Padding takes at least 9 bytes of a 64-byte block, so 55 bytes still fit in one block and 56
    // need a second; 119 and 120 are the same edge one block later.
    const std::size_t sizes[] = {0, 1, 3, 55, 56, 57, 63, 64, 65, 119, 120, 128, 1000, 1 << 20};
    for (const Sha256Method method : SupportedSha256Methods()) {
        for (const std::size_t size : sizes) {
            const std::string bytes = RandomBytes(size + 17, static_cast<unsigned>(size));
            const std::string_view message(bytes.data() + 17, size);  // unaligned on purpose
            Sha256 whole(method);
            whole.Update(message.data(), message.size());
            EXPECT_EQ(whole.Finish(), SodiumSha256(message))
                << "method " << static_cast<int>(method) << ", " << size << " bytes";

            // In uneven pieces, as a download delivers them.
            Sha256 pieces(method);
            std::mt19937 random(7);
            for (std::size_t at = 0; at < size;) {
                // Takes 0 to 199 bytes, so empty updates and pieces that cross a block edge both
                // occur. For size 0 the loop is skipped and Finish runs without any Update.
                const std::size_t take = std::min<std::size_t>(size - at, random() % 200);
                pieces.Update(message.data() + at, take);
                at += take;
            }
            EXPECT_EQ(pieces.Finish(), SodiumSha256(message)) << size << " bytes in pieces";
        }
    }
}

TEST(Sha256Test, KnownVectorAndHexRoundTrip) {
    const Sha256Digest digest = Sha256Of("abc");
    EXPECT_EQ(ToHex(digest), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    Sha256Digest back{};
    ASSERT_TRUE(Sha256FromHex(ToHex(digest), back));
    EXPECT_EQ(back, digest);
    // Rejected in turn: nothing, too few digits, a non-hex character at the right length, and one
    // digit too many.
    for (const char* bad :
         {"", "ba78", "zz7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
          "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad0"}) {
        EXPECT_FALSE(Sha256FromHex(bad, back)) << bad;
    }
}

}  // namespace
}  // namespace vestrel
