// The check a signed archive's download runs as its bytes arrive: exact size and SHA-256,
// hashed inline for small bodies and on the check's own thread for large ones.
#include "body_check.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "sha256.h"

namespace vestrel {
namespace {

std::string Body(std::size_t size) {
    std::mt19937 random(static_cast<unsigned>(size));
    std::string bytes(size, '\0');
    for (char& c : bytes) {
        c = static_cast<char>(random());
    }
    return bytes;
}

// Feeds body in the uneven pieces a transfer delivers; false when the check refused a piece.
bool Feed(BodyCheck& check, std::string_view body) {
    std::mt19937 random(3);
    for (std::size_t at = 0; at < body.size();) {
        const std::size_t take = std::min<std::size_t>(body.size() - at, 1 + random() % 40000);
        if (!check.Take(body.data() + at, take)) {
            return false;
        }
        at += take;
    }
    return true;
}

TEST(ExpectedBodyTest, PassesOnlyTheExactBodyWhateverItsSize) {
    // Below, at and above the size hashed inline, and over many hand-over blocks.
    for (const std::size_t size : {std::size_t{0}, std::size_t{100}, std::size_t{1} << 20,
                                   (std::size_t{1} << 20) + 1, std::size_t{9} << 20}) {
        const std::string body = Body(size);
        const Sha256Digest hash = Sha256Of(body);
        {
            ExpectedBody check(size, hash);
            check.Restart();
            ASSERT_TRUE(Feed(check, body)) << size;
            EXPECT_TRUE(check.Whole()) << size;
            EXPECT_EQ(check.MaxSize(), size);
        }
        if (size == 0) {
            continue;
        }
        {
            std::string changed = body;
            changed[size / 2] = static_cast<char>(changed[size / 2] ^ 1);
            ExpectedBody check(size, hash);
            check.Restart();
            ASSERT_TRUE(Feed(check, changed));
            EXPECT_FALSE(check.Whole()) << "one changed byte, " << size;
        }
        {
            ExpectedBody check(size, hash);
            check.Restart();
            ASSERT_TRUE(Feed(check, std::string_view(body).substr(0, size - 1)));
            EXPECT_FALSE(check.Whole()) << "one byte short, " << size;
        }
        {
            ExpectedBody check(size, hash);
            check.Restart();
            EXPECT_FALSE(Feed(check, body + "x")) << "one byte more, " << size;
        }
        {
            // A failed attempt, then a whole one: the second starts from nothing.
            ExpectedBody check(size, hash);
            check.Restart();
            Feed(check, std::string_view(body).substr(size / 3));
            check.Restart();
            ASSERT_TRUE(Feed(check, body));
            EXPECT_TRUE(check.Whole()) << "after a restart, " << size;
        }
    }
}

TEST(SizeCapTest, RefusesTheFirstByteBeyondItsCap) {
    SizeCap cap(10);
    cap.Restart();
    EXPECT_TRUE(cap.Take("0123456789", 10));
    EXPECT_TRUE(cap.Whole());
    EXPECT_FALSE(cap.Take("x", 1));
    cap.Restart();
    EXPECT_TRUE(cap.Take("abc", 3));
    EXPECT_TRUE(cap.Whole());
}

}  // namespace
}  // namespace vestrel
