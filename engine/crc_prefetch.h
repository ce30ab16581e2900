// Computes the local CRC texts of the entries ahead of the one a run is handling, on helper
// threads, so that checking thousands of up-to-date files keeps both cores reading.
#pragma once

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vestrel {

class CrcPrefetch {
public:
    // The local file of an entry, or nullopt when the entry is malformed (the run raises the
    // error itself when it reaches it).
    using PathOf = std::function<std::optional<std::filesystem::path>(std::size_t index)>;

    CrcPrefetch(std::size_t count, PathOf pathOf, unsigned helperThreads,
                const std::atomic<bool>& stopRequested);
    ~CrcPrefetch();
    CrcPrefetch(const CrcPrefetch&) = delete;
    CrcPrefetch& operator=(const CrcPrefetch&) = delete;

    // The local CRC text of the entry (see LocalCrcText) as the file is now. Indexes must be
    // taken in increasing order. Computed here when no helper has it; errors come from here.
    std::string Take(std::size_t index);

    // Files may have changed (an archive was unpacked): texts computed before now are not used.
    void Invalidate();

private:
    enum SlotState : int { kFree = 0, kClaimed = 1, kDone = 2, kFailed = 3 };
    struct Slot {
        std::atomic<int> state{kFree};
        unsigned generation = 0;
        std::string text;
    };

    void HelperLoop();
    bool ClaimNext(std::size_t& index);

    static constexpr std::size_t kWindow = 64;  // how far helpers may run ahead

    std::size_t m_count;
    PathOf m_pathOf;
    const std::atomic<bool>& m_stopRequested;
    std::unique_ptr<Slot[]> m_slots;
    std::atomic<std::size_t> m_next{0};     // next index a helper may claim
    std::atomic<std::size_t> m_current{0};  // index the run is handling
    std::atomic<unsigned> m_generation{0};
    std::atomic<bool> m_quit{false};
    std::vector<std::thread> m_helpers;
};

}  // namespace vestrel
