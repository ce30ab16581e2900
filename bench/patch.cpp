// Patches against the zstd tool and against full archives, on data made from files of this
// machine (shared libraries, fonts, icons). Run through scripts/bench patch, which serves
// the work folder with nginx and builds the launcher at two adjacent commits.
//
// (a) A data pack of at least 256 MiB of real files (entries of up to 1 MiB, drawn at random)
//     and its next version, in which 2 % of the entries change a little, 1 % are inserted and
//     1 % removed (so later offsets shift):
//     - the patch the publisher makes (its own code, zstd level 19, one worker thread) against
//       `zstd -19 --long=31 -T1 --patch-from`: bytes and time;
//     - the same patch against the full archive (7z, LZMA2 level 6, as the publisher packs);
//     - the launcher's apply (the player's file mapped as reference, the new file decoded
//       into its own pages, CRC checked) against `zstd -d --long=31 --patch-from`, with the
//       launcher's peak anonymous memory meanwhile (measured in a process of its own).
// (b) The launcher executable at two adjacent commits: patch bytes against the zstd tool's.
// (c) 2,000 files of 20-100 KiB, 100 of which change: a whole update run (list, downloads,
//     patches or archives, extraction) against nginx, with patches published against
//     without.
//
// Measured on 3 January 2027 (scripts/bench patch, load average 4.8 to 5.2 on 15 cores
// shared): (a) 260 MiB, 12,062 entries: patch 841,326 bytes in 51.5 s, the tool's 841,330 in
// 54.5 s, full archive 55,989,417 bytes; apply 0.25 s against the tool's 0.44 s, peak
// anonymous memory 1.8 MiB. (b) 120,592 bytes against 120,596. (c) 0.047 s against 0.074 s.
//
// Usage: bench_patch WORK_DIR BASE_URL [OLD_LAUNCHER NEW_LAUNCHER]
//        bench_patch --apply OLD PATCH OUT SIZE CRC   (the measured apply, in a process of its own)
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "atomic_file.h"
#include "crc.h"
#include "errors.h"
#include "file_io.h"
#include "patch_apply.h"
#include "patch_maker.h"
#include "publisher.h"
#include "quiet_view.h"
#include "update_list.h"
#include "worker.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

[[noreturn]] void Die(const std::string& why) {
    std::fprintf(stderr, "bench patch: %s\n", why.c_str());
    std::exit(1);
}

std::string ReadAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        Die("cannot write " + file.string());
    }
}

double Run(const std::string& command) {
    const auto start = Clock::now();
    if (std::system(command.c_str()) != 0) {
        Die("failed: " + command);
    }
    return Seconds(start);
}

void Target(const char* name, double value, const char* op, double goal) {
    const bool met = std::string(op) == "<=" ? value <= goal : value >= goal;
    std::printf("target %s: %.3f (goal %s %g) %s\n", name, value, op, goal, met ? "met" : "missed");
}

// Real files of the machine, largest variety first: shared libraries, fonts, icons.
std::vector<fs::path> MachineFiles() {
    std::vector<fs::path> files;
    for (const char* root :
         {"/usr/lib/x86_64-linux-gnu", "/usr/share/fonts", "/usr/share/icons", "/usr/lib"}) {
        std::error_code error;
        for (fs::recursive_directory_iterator
                 it(root, fs::directory_options::skip_permission_denied, error),
             end;
             !error && it != end; it.increment(error)) {
            std::error_code ignored;
            // Entries of the sizes a game's data pack holds: a few hundred bytes to a megabyte.
            if (it->is_regular_file(ignored) && !it->is_symlink(ignored) &&
                it->file_size(ignored) >= 512 && it->file_size(ignored) <= (1u << 20)) {
                files.push_back(it->path());
            }
        }
    }
    std::sort(files.begin(), files.end());
    files.erase(std::unique(files.begin(), files.end()), files.end());
    return files;
}

// A small edit: a few bytes changed at three places.
void Touch(std::string& bytes, unsigned seed) {
    std::mt19937 random(seed);
    for (int i = 0; i < 3 && !bytes.empty(); ++i) {
        const std::size_t at = random() % bytes.size();
        for (std::size_t j = at; j < std::min(bytes.size(), at + 8); ++j) {
            bytes[j] = static_cast<char>(random());
        }
    }
}

// (a): entries of a pack, each a header naming it and its bytes.
void MakePacks(const fs::path& folder, const std::vector<fs::path>& machine) {
    const fs::path oldPack = folder / "old.pack";
    const fs::path newPack = folder / "new.pack";
    if (fs::exists(oldPack) && fs::exists(newPack) && fs::file_size(oldPack) >= (256u << 20)) {
        return;
    }
    // Entries drawn at random from the machine's files, and the inserted ones from the rest:
    // the same mixture of sizes and kinds.
    std::vector<fs::path> drawn = machine;
    std::shuffle(drawn.begin(), drawn.end(), std::mt19937(1));
    std::vector<std::string> entries;
    std::uint64_t total = 0;
    std::size_t used = 0;
    for (; used < drawn.size() && total < (260ull << 20); ++used) {
        std::string bytes = ReadAll(drawn[used]);
        std::string header = drawn[used].string() + " " + std::to_string(bytes.size()) + "\n";
        entries.push_back(header + bytes);
        total += entries.back().size();
    }
    if (total < (256ull << 20)) {
        Die("the machine's files make only " + std::to_string(total >> 20) + " MiB");
    }
    std::ofstream before(oldPack, std::ios::binary | std::ios::trunc);
    std::ofstream after(newPack, std::ios::binary | std::ios::trunc);
    // What no patch can do without: the inserted entries themselves.
    std::ofstream insertions(folder / "inserted.bin", std::ios::binary | std::ios::trunc);
    std::size_t spare = used;
    int changed = 0, inserted = 0, removed = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        before << entries[i];
        const std::size_t slot = i % 100;
        if (slot == 50) {
            ++removed;
            continue;
        }
        std::string next = entries[i];
        if (slot == 0 || slot == 1) {
            Touch(next, static_cast<unsigned>(i));
            ++changed;
        }
        after << next;
        if (slot == 75 && spare < drawn.size()) {
            const std::string entry = drawn[spare].string() + "\n" + ReadAll(drawn[spare]);
            after << entry;
            insertions << entry;
            ++spare;
            ++inserted;
        }
    }
    std::printf("(a) pack of %zu entries, %.1f MiB: %d changed, %d inserted, %d removed\n",
                entries.size(), static_cast<double>(total) / (1 << 20), changed, inserted, removed);
}

std::uint64_t SizeOf(const fs::path& file) {
    return fs::file_size(file);
}

// The publisher's own patch, made in this process and timed.
double PublisherPatch(const fs::path& oldFile, const fs::path& newFile, const fs::path& out) {
    vestrel::PendingFile file(out, 0644);
    const auto start = Clock::now();
    if (!vestrel::MakePatch(oldFile, newFile, file.Fd(), {.level = 19, .threads = 1}, UINT64_MAX)) {
        Die("no patch made");
    }
    const double seconds = Seconds(start);
    file.Commit();
    return seconds;
}

// The measured apply: the launcher's own routine over a copy of the player's file, with its
// anonymous memory sampled meanwhile. Prints "seconds peak-KiB".
int ApplyMain(char** argv) {
    const fs::path oldFile = argv[2];
    const fs::path patch = argv[3];
    const fs::path out = argv[4];
    vestrel::PatchedFile expected{.size = std::stoull(argv[5]),
                                  .crc = static_cast<std::uint32_t>(std::stoul(argv[6])),
                                  .sha256 = std::nullopt};
    std::atomic<bool> done{false};
    std::atomic<long> peak{0};
    std::thread sampler([&] {
        while (!done.load()) {
            std::ifstream status("/proc/self/status");
            for (std::string line; std::getline(status, line);) {
                if (line.rfind("RssAnon:", 0) == 0) {
                    const long kib = std::atol(line.c_str() + 8);
                    peak = std::max(peak.load(), kib);
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    fs::copy_file(oldFile, out, fs::copy_options::overwrite_existing);
    vestrel::BuildCRC32Table();
    std::atomic<bool> stop{false};
    const vestrel::FileDescriptor patchFd = vestrel::OpenForReading(patch);
    const auto start = Clock::now();
    vestrel::PatchFile(patchFd.Get(), out, out, out.parent_path(), expected, stop);
    const double seconds = Seconds(start);
    done = true;
    sampler.join();
    std::printf("%.4f %ld\n", seconds, peak.load());
    return 0;
}

struct Applied {
    double seconds = 0;
    double peakMiB = 0;
};

Applied LauncherApply(const char* self, const fs::path& oldFile, const fs::path& patch,
                      const fs::path& out, std::uint64_t size, std::uint32_t crc) {
    const std::string command = std::string(self) + " --apply '" + oldFile.string() + "' '" +
                                patch.string() + "' '" + out.string() + "' " +
                                std::to_string(size) + " " + std::to_string(crc);
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), &::pclose);
    Applied applied;
    long peak = 0;
    if (!pipe || std::fscanf(pipe.get(), "%lf %ld", &applied.seconds, &peak) != 2) {
        Die("the apply failed: " + command);
    }
    applied.peakMiB = static_cast<double>(peak) / 1024;
    return applied;
}

// A view that keeps its messages and shows nothing else.
class NoView final : public bench::QuietView {
public:
    void ShowMessage(const std::string& text) override { messages.push_back(text); }
    std::vector<std::string> messages;
};

class InlineDispatcher final : public vestrel::UiDispatcher {
public:
    bool OnUiThread() const override { return true; }
    void Post(std::function<void()> call) override { call(); }
    void Invoke(std::function<void()> call) override { call(); }
    void PumpPending() override {}
    void PumpUntil(const std::function<bool()>& done) override {
        while (!done()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
};

// One update run of game against the update folder at url, as the launcher makes it after
// fetching the list.
double UpdateRun(const fs::path& game, const fs::path& list, const std::string& url) {
    fs::copy_file(list, game / "updates.lst", fs::copy_options::overwrite_existing);
    std::vector<std::string> files;
    vestrel::LoadListEntries(game / "updates.lst", 'n', files);
    NoView view;
    InlineDispatcher ui;
    std::atomic<bool> stop{false};
    vestrel::RunContext context{.view = view,
                                .ui = ui,
                                .appDir = game,
                                .sources = {.updatesUrl = url},
                                .userAgent = "bench",
                                .stopRequested = stop,
                                .finishStatus = {}};
    const auto start = Clock::now();
    vestrel::GetUpdate(context, files);
    const double seconds = Seconds(start);
    if (!view.messages.empty()) {
        Die("the run failed: " + view.messages.front());
    }
    return seconds;
}

// (c): 2,000 files cut from the machine's files; 100 of them change a little.
void SmallFiles(const fs::path& work, const std::vector<fs::path>& machine,
                const std::string& baseUrl) {
    const fs::path client = work / "c/client";
    const fs::path www = work / "www";
    fs::remove_all(work / "c");
    fs::remove_all(www / "with");
    fs::remove_all(www / "without");
    std::mt19937 random(7);
    std::string pool;
    for (std::size_t i = 0; pool.size() < (200u << 20) && i < machine.size(); i += 3) {
        pool += ReadAll(machine[i]);
    }
    std::vector<std::string> contents;
    for (int i = 0; i < 2000; ++i) {
        const std::size_t size = (20u << 10) + random() % (80u << 10);
        const std::size_t at = random() % (pool.size() - size);
        contents.push_back(pool.substr(at, size));
        WriteAll(client / ("d" + std::to_string(i % 20)) / ("f" + std::to_string(i) + ".bin"),
                 contents.back());
    }
    auto publish = [&](const fs::path& update, unsigned bases) {
        vestrel::PublishOptions options;
        options.clientDir = client;
        options.updateDir = update;
        options.historyDir = update.string() + ".history";
        options.patchBases = bases;
        vestrel::Publish(options);
    };
    publish(www / "with", 3);
    fs::copy(www / "with", www / "without", fs::copy_options::recursive);
    fs::remove_all(www / "without.history");
    const fs::path game = work / "c/game";
    fs::copy(client, game, fs::copy_options::recursive);
    std::vector<int> changed;
    for (int i = 0; i < 2000; i += 20) {
        changed.push_back(i);
        std::string next = contents[static_cast<std::size_t>(i)];
        Touch(next, static_cast<unsigned>(i));
        WriteAll(client / ("d" + std::to_string(i % 20)) / ("f" + std::to_string(i) + ".bin"),
                 next);
    }
    publish(www / "with", 3);
    publish(www / "without", 0);
    // Back to the old version of every changed file before each run.
    auto restore = [&] {
        for (const int i : changed) {
            WriteAll(game / ("d" + std::to_string(i % 20)) / ("f" + std::to_string(i) + ".bin"),
                     contents[static_cast<std::size_t>(i)]);
        }
    };
    double with = 1e9, without = 1e9;
    for (int round = 0; round < 5; ++round) {
        restore();
        without =
            std::min(without, UpdateRun(game, www / "without/updates.lst", baseUrl + "without/"));
        restore();
        with = std::min(with, UpdateRun(game, www / "with/updates.lst", baseUrl + "with/"));
    }
    std::uint64_t patchBytes = 0, archiveBytes = 0;
    for (const auto& item : fs::recursive_directory_iterator(www / "with")) {
        if (item.path().extension() == ".vpatch") {
            patchBytes += item.file_size();
        }
    }
    for (const int i : changed) {
        archiveBytes += fs::file_size(www / "without" / ("d" + std::to_string(i % 20)) /
                                      ("f" + std::to_string(i) + ".bin.7z"));
    }
    std::printf(
        "(c) 2,000 files, 100 changed: run %.3f s with patches (%.0f KiB of patches), "
        "%.3f s without (%.0f KiB of archives); best of 5\n",
        with, static_cast<double>(patchBytes) / 1024, without,
        static_cast<double>(archiveBytes) / 1024);
    Target("small_files_vs_before", with / without, "<=", 1.05);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 7 && std::string(argv[1]) == "--apply") {
        return ApplyMain(argv);
    }
    if (argc < 3) {
        Die("usage: bench_patch WORK_DIR BASE_URL [OLD_LAUNCHER NEW_LAUNCHER]");
    }
    const fs::path work = argv[1];
    const std::string baseUrl = argv[2];
    vestrel::BuildCRC32Table();
    const std::vector<fs::path> machine = MachineFiles();
    const fs::path a = work / "a";
    fs::create_directories(a);
    MakePacks(a, machine);
    const fs::path oldPack = a / "old.pack";
    const fs::path newPack = a / "new.pack";
    std::printf("(a) old %.1f MiB, new %.1f MiB\n", SizeOf(oldPack) / 1048576.0,
                SizeOf(newPack) / 1048576.0);

    const double cliMake =
        Run("zstd -q -f -19 --long=31 -T1 --patch-from='" + oldPack.string() + "' '" +
            newPack.string() + "' -o '" + (a / "cli.zst").string() + "'");
    const double ownMake = PublisherPatch(oldPack, newPack, a / "own.vpatch");
    const std::uint64_t cliBytes = SizeOf(a / "cli.zst");
    const std::uint64_t ownBytes = SizeOf(a / "own.vpatch");
    if (!fs::exists(a / "full.7z") ||
        fs::last_write_time(a / "full.7z") < fs::last_write_time(newPack)) {
        fs::remove(a / "full.7z");
        Run("7zz a -bd -bso0 -t7z -m0=lzma2 -mx=6 -mmt=6 '" + (a / "full.7z").string() + "' '" +
            newPack.string() + "'");
    }
    const std::uint64_t fullBytes = SizeOf(a / "full.7z");
    Run("zstd -q -f -19 --long=31 '" + (a / "inserted.bin").string() + "' -o '" +
        (a / "inserted.zst").string() + "'");
    std::printf(
        "(a) the inserted entries alone, compressed by the zstd tool at level 19: %llu "
        "bytes (%.3f of the full archive), which any patch must carry\n",
        static_cast<unsigned long long>(SizeOf(a / "inserted.zst")),
        static_cast<double>(SizeOf(a / "inserted.zst")) / static_cast<double>(fullBytes));
    std::printf(
        "(a) patch: publisher %llu bytes in %.2f s, zstd tool %llu bytes in %.2f s "
        "(level 19, one worker thread); full archive %llu bytes\n",
        static_cast<unsigned long long>(ownBytes), ownMake,
        static_cast<unsigned long long>(cliBytes), cliMake,
        static_cast<unsigned long long>(fullBytes));

    const std::uint32_t crc = vestrel::FileCRC32(newPack);
    double cliApply = 1e9;
    Applied own{1e9, 0};
    for (int round = 0; round < 3; ++round) {
        cliApply = std::min(
            cliApply, Run("zstd -q -f -d --long=31 --patch-from='" + oldPack.string() + "' '" +
                          (a / "cli.zst").string() + "' -o '" + (a / "cli.out").string() + "'"));
        const Applied applied =
            LauncherApply(argv[0], oldPack, a / "own.vpatch", a / "own.out", SizeOf(newPack), crc);
        own.seconds = std::min(own.seconds, applied.seconds);
        own.peakMiB = std::max(own.peakMiB, applied.peakMiB);
    }
    if (vestrel::FileCRC32(a / "own.out") != crc) {
        Die("the launcher's apply made another file");
    }
    fs::remove(a / "cli.out");
    fs::remove(a / "own.out");
    std::printf(
        "(a) apply: launcher %.3f s (peak anonymous memory %.1f MiB), zstd tool %.3f s; "
        "best of 3\n",
        own.seconds, own.peakMiB, cliApply);

    if (argc >= 5) {
        const fs::path b = work / "b";
        fs::create_directories(b);
        PublisherPatch(argv[3], argv[4], b / "own.vpatch");
        Run("zstd -q -f -19 --long=31 -T1 --patch-from='" + std::string(argv[3]) + "' '" + argv[4] +
            "' -o '" + (b / "cli.zst").string() + "'");
        const double ratio = static_cast<double>(SizeOf(b / "own.vpatch")) /
                             static_cast<double>(SizeOf(b / "cli.zst"));
        std::printf(
            "(b) launcher executable %.1f MiB: patch %llu bytes, zstd tool %llu bytes, "
            "ratio %.3f\n",
            SizeOf(argv[4]) / 1048576.0, static_cast<unsigned long long>(SizeOf(b / "own.vpatch")),
            static_cast<unsigned long long>(SizeOf(b / "cli.zst")), ratio);
    }

    SmallFiles(work, machine, baseUrl);

    Target("patch_bytes_vs_zstd_cli", static_cast<double>(ownBytes) / static_cast<double>(cliBytes),
           "<=", 1.0);
    Target("patch_bytes_vs_full", static_cast<double>(ownBytes) / static_cast<double>(fullBytes),
           "<=", 0.02);
    Target("apply_vs_zstd_cli", own.seconds / cliApply, "<=", 1.1);
    Target("apply_memory_mib", own.peakMiB, "<=", 128);
    Target("publish_patch_vs_zstd_cli", ownMake / cliMake, "<=", 1.2);
    return 0;
}
