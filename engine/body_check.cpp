// The signed-archive check: see body_check.h.
#include "body_check.h"

namespace vestrel {

ExpectedBody::ExpectedBody(std::uint64_t size, const Sha256Digest& sha256)
    : m_size(size), m_sha256(sha256) {}

void ExpectedBody::Restart() {
    m_seen = 0;
    m_hash.Finish();  // starts it over
}

bool ExpectedBody::Take(const void* data, std::size_t size) {
    // m_seen never exceeds m_size, so this subtraction cannot wrap, whereas m_seen + size could.
    if (size > m_size - m_seen) {
        return false;
    }
    m_seen += size;
    m_hash.Update(data, size);
    return true;
}

bool ExpectedBody::Whole() {
    // Finish also resets the hash, so call this once per attempt; a short body fails before
    // reaching it.
    return m_seen == m_size && m_hash.Finish() == m_sha256;
}

}  // namespace vestrel
