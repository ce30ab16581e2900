// What a download must turn out to be, checked as its bytes arrive: a cap on its size, and for
// a signed archive its exact size and SHA-256. The download feeds every piece of body to the
// check and keeps the file only when the check finds it whole; a body that runs past the cap
// ends its attempt at once. One check per transfer, restarted at every attempt.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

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

private:
    std::uint64_t m_max;
    std::uint64_t m_seen = 0;
};

// Exactly size bytes whose SHA-256 is sha256.
class ExpectedBody final : public BodyCheck {
public:
    ExpectedBody(std::uint64_t size, const Sha256Digest& sha256) : m_size(size), m_sha256(sha256) {}
    void Restart() override {
        m_seen = 0;
        m_hash.Finish();  // starts it over
    }
    bool Take(const void* data, std::size_t size) override {
        m_seen += size;
        if (m_seen > m_size) {
            return false;
        }
        m_hash.Update(data, size);
        return true;
    }
    bool Whole() override { return m_seen == m_size && m_hash.Finish() == m_sha256; }

private:
    std::uint64_t m_size;
    Sha256Digest m_sha256;
    std::uint64_t m_seen = 0;
    Sha256 m_hash;
};

}  // namespace vestrel
