// An on-demand run over a large, up-to-date game folder against a plain read of the same files.
//
// 20,000 files of 4-200 KiB in nested folders (about 1.5 GB) are made once and kept under
// build/bench-data/full_check with their updates.lst; the page cache is warmed by reading them
// all. Then, in turns, best of several rounds (the machine is shared):
// - plain read: two threads take the files in turn and read() each whole into a buffer, no
//   checksum; the least any check of these files has to do on two cores;
// - engine run: GetUpdate over the list's "n" entries on a worker thread, with every hand-over
//   performed by a Qt event loop on this thread through the program's own QtDispatcher, into a
//   view that checks the operations arrive on the UI thread in the order the run gives them.
//   The Windows build has no Qt: there the tests' dispatcher performs them on this thread.
// Usage: bench_full_check [rounds]
#ifndef _WIN32
#include <QCoreApplication>
#include <QEventLoop>
#endif
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_io.h"
#include "crc.h"
#include "launcher.h"
#include "update_list.h"
#include "worker.h"
#ifdef _WIN32
#include "test_dispatcher.h"
#else
#include "QtDispatcher.h"
#endif

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
#ifdef _WIN32
using Dispatcher = vestrel::test::TestDispatcher;
#else
using Dispatcher = vestrel::QtDispatcher;
#endif

constexpr std::size_t kFileCount = 20000;
constexpr std::size_t kMinSize = 4 * 1024;
constexpr std::size_t kMaxSize = 200 * 1024;
// Bump when the layout or content rule changes, so an old cache is made anew.
constexpr const char* kDataVersion = "full_check data 1";

[[noreturn]] void Die(const std::string& what) {
    std::fprintf(stderr, "bench_full_check: %s\n", what.c_str());
    std::exit(1);
}

using bench::CpuSeconds;

double Seconds(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::uint64_t SplitMix64(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

struct DataFile {
    std::string path;  // relative, "\" separators, as the list writes it
    std::size_t size;
};

// Folders two and three deep; sizes lean towards the small end as a game client's do.
std::vector<DataFile> Layout() {
    std::vector<DataFile> files;
    std::uint64_t state = 20000;
    for (std::size_t i = 0; i < kFileCount; ++i) {
        std::string path = "d";
        path += std::to_string(i % 20) + "\\s" + std::to_string(i / 20 % 10);
        if (i % 4 == 3) {
            path += "\\x" + std::to_string(i / 200 % 5);
        }
        path += "\\f" + std::to_string(i) + ".dat";
        const double u = static_cast<double>(SplitMix64(state) >> 11) / 9007199254740992.0;
        const auto size =
            kMinSize +
            static_cast<std::size_t>(std::pow(u, 1.7) * static_cast<double>(kMaxSize - kMinSize));
        files.push_back({std::move(path), size});
    }
    return files;
}

fs::path LocalOf(const fs::path& game, const std::string& relative) {
    std::string local = relative;
    std::replace(local.begin(), local.end(), '\\', '/');
    return game / local;
}

void WriteAll(const fs::path& file, const unsigned char* data, std::size_t size) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out.flush()) {
        Die("cannot write " + file.string() + ": " + std::strerror(errno));
    }
}

// The cached folder is used when its stamp matches and every file has its size; otherwise it
// is made anew. The stamp is written last, so an interrupted generation is never trusted.
void EnsureData(const fs::path& root, const std::vector<DataFile>& files) {
    const fs::path game = root / "game";
    const fs::path stamp = root / "stamp";
    {
        std::ifstream in(stamp);
        std::string line;
        if (std::getline(in, line) && line == kDataVersion) {
            bool complete = fs::exists(game / "updates.lst");
            for (std::size_t i = 0; complete && i < files.size(); ++i) {
                std::error_code error;
                complete = fs::file_size(LocalOf(game, files[i].path), error) == files[i].size;
            }
            if (complete) {
                return;
            }
        }
    }
    std::printf("making %zu files under %s (once)...\n", files.size(), game.string().c_str());
    std::fflush(stdout);
    fs::remove_all(root);
    fs::create_directories(game);

    std::string list = "[files]\r\nfcount=" + std::to_string(files.size()) + "\r\n";
    std::vector<std::uint64_t> words(kMaxSize / 8 + 1);
    for (std::size_t i = 0; i < files.size(); ++i) {
        std::uint64_t state = 0xF11E0000ull + i;
        for (auto& word : words) {
            word = SplitMix64(state);
        }
        const auto* bytes = reinterpret_cast<const unsigned char*>(words.data());
        const fs::path local = LocalOf(game, files[i].path);
        fs::create_directories(local.parent_path());
        WriteAll(local, bytes, files[i].size);
        const std::uint32_t crc = ~vestrel::UpdateCRC32(0xFFFFFFFFu, bytes, files[i].size);
        list += 'F';
        list += std::to_string(i + 1) + "=" + files[i].path + "|" + vestrel::CrcText(crc) + "|" +
                std::to_string(files[i].size) + "|n\r\n";
    }
    std::ofstream(game / "updates.lst", std::ios::binary) << list;
    std::ofstream(stamp) << kDataVersion << "\n";
}

// Two threads take the files in turn and read each whole; returns the bytes read.
std::uint64_t PlainRead(const std::vector<fs::path>& paths) {
    std::atomic<std::size_t> next{0};
    std::atomic<std::uint64_t> total{0};
    auto reader = [&] {
        const auto buffer = std::make_unique<unsigned char[]>(kMaxSize + 4096);
        std::uint64_t bytes = 0;
        for (std::size_t i; (i = next.fetch_add(1)) < paths.size();) {
            const bench::InputFile file(paths[i]);
            if (!file.IsOpen()) {
                Die("cannot open " + paths[i].string());
            }
            std::uint64_t at = 0;
            for (long long n; (n = file.Read(buffer.get(), kMaxSize + 4096, at)) > 0;) {
                at += static_cast<std::uint64_t>(n);
            }
            bytes += at;
        }
        total += bytes;
    };
    std::thread other(reader);
    reader();
    other.join();
    return total.load();
}

// The window as a test sees it: counts the operations and checks that each comes on the UI
// thread and in the order of the run: the begin step, the total maximum, then per entry its
// size as the file maximum and its index as the total position, then the finish step.
class CheckingView final : public vestrel::LauncherView {
public:
    CheckingView(const vestrel::UiDispatcher& ui, std::vector<int> sizes)
        : m_ui(ui), m_sizes(std::move(sizes)) {}

    void Reset() {
        m_ops = 0;
        m_entry = 0;
        m_beginOps = 0;
        m_finishOps = 0;
        m_state = State::Begin;
        m_error.clear();
    }
    std::size_t Ops() const { return m_ops; }
    bool Finished() const { return m_state == State::Done; }
    const std::string& Error() const { return m_error; }

    void SetFileProgressMax(int maximum) override {
        Expect(
            m_state == State::EntryMax && m_entry < m_sizes.size() && maximum == m_sizes[m_entry],
            "SetFileProgressMax(" + std::to_string(maximum) + ")");
        m_state = State::EntryPosition;
    }
    void SetFileProgress(int position) override {
        Expect(m_state == State::Finish && m_finishOps == 1 && position == 0, "SetFileProgress");
    }
    void AddFileProgress(int) override { Expect(false, "AddFileProgress"); }
    void SetTotalProgressMax(int maximum) override {
        Expect(m_state == State::TotalMax && maximum == static_cast<int>(m_sizes.size()),
               "SetTotalProgressMax");
        m_state = State::EntryMax;
    }
    void SetTotalProgress(int position) override {
        if (m_state == State::EntryPosition) {
            Expect(position == static_cast<int>(m_entry), "SetTotalProgress");
            m_state = ++m_entry == m_sizes.size() ? State::Finish : State::EntryMax;
            return;
        }
        Expect(m_state == State::Finish && m_finishOps == 0 && position == 0,
               "SetTotalProgress(0)");
    }
    void SetStatusText(const std::string& text) override {
        Expect(m_state == State::Finish && m_finishOps == 5 && text == vestrel::kAllUpdatedStatus,
               "SetStatusText(" + text + ")");
        m_state = State::Done;
    }
    void SetStartVisible(bool visible) override {
        Expect((m_state == State::Begin && m_beginOps == 0 && !visible) ||
                   (m_state == State::Finish && m_finishOps == 2 && visible),
               "SetStartVisible");
    }
    void SetCheckEnabled(bool enabled) override {
        if (m_state == State::Begin) {
            Expect(m_beginOps == 1 && !enabled, "SetCheckEnabled(false)");
            m_state = State::TotalMax;
            return;
        }
        Expect(m_state == State::Finish && m_finishOps == 3 && enabled, "SetCheckEnabled(true)");
    }
    void ShowSelfUpdateNotice() override { Expect(false, "ShowSelfUpdateNotice"); }
    void RefreshWindow() override {
        Expect(m_state == State::Finish && m_finishOps == 4, "RefreshWindow");
    }
    void ShowMessage(const std::string& text) override {
        Expect(false, "ShowMessage(" + text + ")");
    }

private:
    enum class State { Begin, TotalMax, EntryMax, EntryPosition, Finish, Done };

    void Expect(bool ok, const std::string& call) {
        if (m_error.empty() && !m_ui.OnUiThread()) {
            m_error = call + " off the UI thread";
        }
        if (m_error.empty() && !ok) {
            m_error = call + " out of order at operation " + std::to_string(m_ops) + " (entry " +
                      std::to_string(m_entry) + ")";
        }
        ++m_ops;
        if (m_state == State::Begin) {
            ++m_beginOps;
        } else if (m_state == State::Finish) {
            ++m_finishOps;
        }
    }

    const vestrel::UiDispatcher& m_ui;
    std::vector<int> m_sizes;
    std::size_t m_ops = 0;
    std::size_t m_entry = 0;
    int m_beginOps = 0;
    int m_finishOps = 0;
    State m_state = State::Begin;
    std::string m_error;
};

struct RunFigures {
    double seconds = 0;
    std::size_t ops = 0;
};

// One on-demand run over entries, its hand-overs performed by this thread's event loop.
RunFigures EngineRun(Dispatcher& ui, CheckingView& view, const fs::path& game,
                     const std::vector<std::string>& entries, unsigned helpers) {
    view.Reset();
    std::vector<std::string> files = entries;
    std::atomic<bool> stop{false};
    std::atomic<bool> finished{false};
#ifndef _WIN32
    QEventLoop loop;
#endif
    vestrel::RunContext context{
        .view = view,
        .ui = ui,
        .appDir = game,
        .sources = {.updatesUrl = "http://127.0.0.1:9/"},  // never asked: every file is up to date
        .userAgent = "bench",
        .stopRequested = stop,
        .finishStatus =
            [&](vestrel::LauncherView& window) {
                window.SetStatusText(vestrel::kAllUpdatedStatus);
                finished = true;
#ifndef _WIN32
                loop.quit();
#endif
            },
        .crcHelpers = helpers,
    };
    const auto start = Clock::now();
    std::thread worker([&] { vestrel::GetUpdate(context, files); });
#ifdef _WIN32
    ui.PumpUntil([&] { return finished.load(); });
#else
    loop.exec();
#endif
    const double seconds = Seconds(start);
    worker.join();
    if (!view.Error().empty()) {
        Die("the run's window operations went wrong: " + view.Error());
    }
    if (!view.Finished() || !files.empty()) {
        Die("the run did not finish as expected");
    }
    return {seconds, view.Ops()};
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
#ifndef _WIN32
    QCoreApplication app(argc, argv);
#endif
    vestrel::BuildCRC32Table();

    const char* buildDir = std::getenv("VESTREL_BUILD_DIR");
    const fs::path root =
        (buildDir != nullptr ? fs::path(buildDir).parent_path() : fs::path("build")) /
        "bench-data" / "full_check";
    const auto layout = Layout();
    EnsureData(root, layout);
    const fs::path game = root / "game";

    std::vector<std::string> entries;
    vestrel::LoadListEntries(game / "updates.lst", 'n', entries);
    if (entries.size() != layout.size()) {
        Die("the list holds " + std::to_string(entries.size()) + " entries");
    }
    std::vector<fs::path> paths;
    std::vector<int> sizes;
    std::uint64_t totalBytes = 0;
    for (const auto& file : layout) {
        paths.push_back(LocalOf(game, file.path));
        sizes.push_back(static_cast<int>(file.size));
        totalBytes += file.size;
    }
    std::printf("%zu files, %.2f GB, %u cores, CRC-32 by %s\n", layout.size(),
                static_cast<double>(totalBytes) / 1e9, std::thread::hardware_concurrency(),
                vestrel::CrcMethodName(vestrel::SupportedCrcMethods().back()));

    // Warm the page cache, and make sure it holds: the second pass must be no slower.
    PlainRead(paths);
    if (PlainRead(paths) != totalBytes) {
        Die("the files changed under the benchmark");
    }

    Dispatcher ui;
    CheckingView view(ui, sizes);
    const unsigned helpers = vestrel::LauncherEnvironment{}.crcHelpers;
    double bestRead = 1e9;
    double bestRun = 1e9;
    double leastReadCpu = 1e9;
    double leastRunCpu = 1e9;
    std::size_t ops = 0;
    for (int round = 1; round <= rounds; ++round) {
        const auto start = Clock::now();
        const double cpuStart = CpuSeconds();
        PlainRead(paths);
        const double read = Seconds(start);
        const double readCpu = CpuSeconds() - cpuStart;
        const double runCpuStart = CpuSeconds();
        const RunFigures run = EngineRun(ui, view, game, entries, helpers);
        const double runCpu = CpuSeconds() - runCpuStart;
        std::printf("round %d: plain read %.3f s (cpu %.3f s), on-demand run %.3f s (cpu %.3f s)\n",
                    round, read, readCpu, run.seconds, runCpu);
        std::fflush(stdout);
        bestRead = std::min(bestRead, read);
        bestRun = std::min(bestRun, run.seconds);
        leastReadCpu = std::min(leastReadCpu, readCpu);
        leastRunCpu = std::min(leastRunCpu, runCpu);
        ops = run.ops;
    }
    const double ratio = bestRun / bestRead;
    std::printf("plain read, 2 threads:          %.3f s  %.2f GB/s  cpu %.3f s\n", bestRead,
                static_cast<double>(totalBytes) / bestRead / 1e9, leastReadCpu);
    std::printf(
        "on-demand run, %u CRC helper(s): %.3f s  %.2f GB/s  cpu %.3f s, %zu view "
        "operations\n",
        helpers, bestRun, static_cast<double>(totalBytes) / bestRun / 1e9, leastRunCpu, ops);
    std::printf("cpu time ratio: %.2f\n", leastRunCpu / leastReadCpu);
    std::printf("target full_check_vs_read: %.2f (goal <= 1.25) %s\n", ratio,
                ratio <= 1.25 ? "met" : "missed");
    return 0;
}
