// The signed-archive check with its hashing thread: see body_check.h.
#include "body_check.h"

#include <algorithm>

namespace vestrel {
namespace {

// Bodies up to this size are hashed on the receiving thread: most archives are small, and a
// thread would cost more than it saves.
constexpr std::uint64_t kHashedInline = 1 << 20;
constexpr std::size_t kBlockSize = 1 << 20;
// Blocks waiting for the hashing thread at most; the receiving thread waits beyond that.
constexpr std::size_t kMaxQueued = 8;

}  // namespace

ExpectedBody::ExpectedBody(std::uint64_t size, const Sha256Digest& sha256)
    : m_size(size), m_sha256(sha256) {}

ExpectedBody::~ExpectedBody() {
    if (m_thread.joinable()) {
        {
            std::lock_guard lock(m_mutex);
            m_quit = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
}

void ExpectedBody::Restart() {
    Drain();
    m_seen = 0;
    m_filling.clear();
    m_hash.Finish();  // starts it over
}

bool ExpectedBody::Take(const void* data, std::size_t size) {
    if (size > m_size - m_seen) {
        return false;
    }
    m_seen += size;
    if (!m_thread.joinable() && m_seen <= kHashedInline) {
        m_hash.Update(data, size);
        return true;
    }
    if (!m_thread.joinable()) {
        // Everything before this piece was hashed inline; the thread takes over from here.
        m_thread = std::thread([this] { HashBlocks(); });
    }
    auto bytes = static_cast<const char*>(data);
    while (size > 0) {
        if (m_filling.capacity() < kBlockSize) {
            m_filling.reserve(kBlockSize);
        }
        const std::size_t take = std::min(size, kBlockSize - m_filling.size());
        m_filling.insert(m_filling.end(), bytes, bytes + take);
        bytes += take;
        size -= take;
        if (m_filling.size() == kBlockSize) {
            HandOver();
        }
    }
    return true;
}

bool ExpectedBody::Whole() {
    if (!m_filling.empty()) {
        HandOver();
    }
    Drain();
    return m_seen == m_size && m_hash.Finish() == m_sha256;
}

void ExpectedBody::HandOver() {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_queue.size() < kMaxQueued; });
    m_queue.push_back(std::move(m_filling));
    if (!m_spare.empty()) {
        m_filling = std::move(m_spare.back());
        m_spare.pop_back();
    } else {
        m_filling = std::vector<char>();
    }
    m_filling.clear();
    lock.unlock();
    m_changed.notify_all();
}

void ExpectedBody::Drain() {
    if (!m_thread.joinable()) {
        return;
    }
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_queue.empty() && !m_hashing; });
}

void ExpectedBody::HashBlocks() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_quit || !m_queue.empty(); });
        if (m_quit) {
            return;
        }
        std::vector<char> block = std::move(m_queue.front());
        m_queue.pop_front();
        m_hashing = true;
        lock.unlock();
        m_hash.Update(block.data(), block.size());
        lock.lock();
        m_hashing = false;
        block.clear();
        m_spare.push_back(std::move(block));
        m_changed.notify_all();
    }
}

}  // namespace vestrel
