// Computes the local CRC texts of the entries ahead of the one a run is handling, on helper
// threads, so that checking thousands of up-to-date files keeps both cores reading.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vestrel {

class CrcPrefetch {
public:
    // The local CRC text of an entry, read from the disk now, or nullopt when the entry is
    // malformed (the run raises the error itself when it reaches it). Called on any thread.
    using TextOf = std::function<std::optional<std::string>(std::size_t index)>;

    CrcPrefetch(std::size_t count, TextOf textOf, unsigned helperThreads,
                const std::atomic<bool>& stopRequested);
    ~CrcPrefetch();
    CrcPrefetch(const CrcPrefetch&) = delete;
    CrcPrefetch& operator=(const CrcPrefetch&) = delete;

    // The entry's local CRC text as the file is now ("0" for a malformed entry). Indexes must
    // be taken in increasing order. Computed here when no helper has it; errors come from here.
    std::string Take(std::size_t index);

    // Files may have changed (an archive was unpacked): texts computed before now are not used.
    void Invalidate();
    // The same for the entries ahead for which affected(index) is true (those whose files the
    // unpacked archive may have written); the others keep what was read.
    void Invalidate(const std::function<bool(std::size_t index)>& affected);

private:
    enum SlotState : int { kFree = 0, kClaimed = 1, kDone = 2, kFailed = 3 };
    struct Slot {
        std::atomic<int> state{kFree};
        std::atomic<bool> stale{false};  // its file may have changed since it was read
        std::string text;
    };

    void HelperLoop();
    // Claims the next free entry within the window; with wait, waits for the run to move on
    // when the window is full. False at the end, at a stop, or (without wait) when full.
    bool ClaimNext(std::size_t& index, bool wait);
    // Computes a claimed entry's text into its slot.
    void Fill(std::size_t index);
    // Sleeps until value no longer holds old; WakeAll() after every change waited for.
    // (std::atomic's own wait can miss a wake-up where the C++ library has no futex, as the
    // mingw-w64 one of GCC 12 has not: the run then sleeps for ever.)
    template <class T>
    void WaitWhile(const std::atomic<T>& value, T old);
    void WakeAll();

    static constexpr std::size_t kWindow = 64;  // how far helpers may run ahead

    std::size_t m_count;
    TextOf m_textOf;
    const std::atomic<bool>& m_stopRequested;
    std::unique_ptr<Slot[]> m_slots;
    std::atomic<std::size_t> m_next{0};     // next index a helper may claim
    std::atomic<std::size_t> m_current{0};  // index the run is handling
    std::atomic<bool> m_quit{false};
    std::atomic<int> m_waiters{0};  // threads inside WaitWhile
    std::mutex m_wakeMutex;
    std::condition_variable m_wake;
    std::vector<std::thread> m_helpers;
};

}  // namespace vestrel
