// What a download must turn out to be, checked as its bytes arrive: a cap on its size, and for
// a signed archive its exact size and SHA-256. The download feeds every piece of body to the
// check and keeps the file only when the check finds it whole; a body that runs past the cap
// ends its attempt at once. One check per transfer, restarted at every attempt.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sha256.h"

namespace vestrel {

class BodyCheck {
public:
    virtual ~BodyCheck() = default;
    // A new attempt starts from its first byte.
    virtual void Restart() = 0;
    // The next piece of body; false when the body can no longer be what is expected.
    virtual bool Take(const void* data, std::size_t size) = 0;
    // The body has ended: whether it is exactly what was expected.
    virtual bool Whole() = 0;
    // The longest body that can pass: the transfer refuses a longer one from its announced
    // length on.
    virtual std::uint64_t MaxSize() const = 0;
};

// At most maxSize bytes, of any content.
class SizeCap final : public BodyCheck {
public:
    explicit SizeCap(std::uint64_t maxSize) : m_max(maxSize) {}
    void Restart() override { m_seen = 0; }
    bool Take(const void*, std::size_t size) override {
        m_seen += size;
        return m_seen <= m_max;
    }
    bool Whole() override { return m_seen <= m_max; }
    std::uint64_t MaxSize() const override { return m_max; }

private:
    std::uint64_t m_max;
    std::uint64_t m_seen = 0;
};

// Exactly size bytes whose SHA-256 is sha256. Each piece is hashed on the receiving thread as
// it arrives, while its bytes are still in the processor's cache: a copy into blocks for a
// thread of its own cost more processor time than the hash itself (the copy, the hand-over,
// and reading the bytes again from memory on another core), and a player's link is far slower
// than the hash.
class ExpectedBody final : public BodyCheck {
public:
    ExpectedBody(std::uint64_t size, const Sha256Digest& sha256);

    void Restart() override;
    bool Take(const void* data, std::size_t size) override;
    bool Whole() override;
    std::uint64_t MaxSize() const override { return m_size; }

private:
    const std::uint64_t m_size;
    const Sha256Digest m_sha256;
    std::uint64_t m_seen = 0;
    Sha256 m_hash;
};

}  // namespace vestrel
