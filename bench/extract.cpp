// How fast ExtractArchive unpacks a large archive of mixed content (one big random file, a big
// semi-compressible one, a big text file and thousands of small files), against the 7zz
// command on the same archive in the same run. The content and its archive (made by 7zz with
// its default settings) are generated once and kept under build/bench-data/extract.
//
// Usage: bench_extract [--rounds N] [--only ours|7zz]   (--only: one contender, for profiling)
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "extract_archive.h"

// Builds a seeded file tree once, packs it, then times two ways of unpacking that archive and
// prints medians and their ratio. GenerateContent draws all bytes from one Generator, and a stamp
// file written last marks the cache as complete. For each contender in a round, main makes empty
// folders, syncs, reads the CPU and wall clocks around the extraction and deletes the output; the
// first round also compares that output with the source tree. Helpers report failure by throwing,
// and main turns that into exit code 1.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Bump when the generated content changes, so that an old cache is rebuilt.
constexpr const char* kContentVersion = "extract-content-v1";
constexpr size_t kMiB = 1 << 20;

// Starts a program found through PATH with folder as its working directory, waits for it and
// throws unless it exits with 0. The wait also matters to main: a child's processor time enters
// RUSAGE_CHILDREN only once it has been waited for.
void Run(const std::vector<std::string>& args, const fs::path& folder) {
    // posix_spawnp wants mutable char pointers, so the arguments are copied. argp points into
    // these strings, so argv must stay unchanged until the spawn has returned.
    std::vector<std::string> argv = args;
    std::vector<char*> argp;
    for (std::string& arg : argv) {
        argp.push_back(arg.data());
    }
    argp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // With stdin at /dev/null a prompt from the child reads end of file instead of waiting for a
    // key. Stdout is dropped, while stderr stays inherited so the child's own error text can still
    // appear.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // Changes the directory in the child only; this process keeps its own, so relative paths used
    // elsewhere keep their meaning.
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    pid_t pid = 0;
    int error = posix_spawnp(&pid, argv[0].c_str(), &actions, nullptr, argp.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns the error number itself, hence strerror(error) and not errno.
    if (error != 0) {
        throw std::runtime_error("cannot start " + args[0] + ": " + std::strerror(error));
    }
    int status = 0;
    // A signal can interrupt the wait while the child is still running, so EINTR repeats it.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child killed by a signal has no exit code, so WIFEXITED is tested before WEXITSTATUS is
    // read.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::string line;
        for (const std::string& arg : args) {
            line += arg + " ";
        }
        throw std::runtime_error(line + "failed");
    }
}

// Content generators, all seeded so every run builds the same bytes.
class Generator {
public:
    explicit Generator(uint64_t seed) : m_random(seed) {}

    // Fills whole 8-byte words; the last size % 8 bytes stay zero. For size 1027 that is 1024
    // random bytes and 3 zeros.
    std::string Random(size_t size) {
        std::string bytes(size, '\0');
        for (size_t i = 0; i + 8 <= size; i += 8) {
            uint64_t value = m_random();
            std::memcpy(&bytes[i], &value, 8);
        }
        return bytes;
    }

    // Log-like lines: repetitive words, changing numbers. LZMA shrinks it about tenfold.
    std::string Text(size_t size) {
        static const char* const kWords[] = {"player", "entered", "zone", "loot",  "party",
                                             "skill",  "cast",    "npc",  "quest", "dropped"};
        std::string text;
        // The loop can overshoot by one line, which is at most 64 bytes: 8 for the bracketed
        // number, 6 * 8 for the words and 8 for the last number with its line end. The spare 128
        // therefore avoids a reallocation, and the resize below may cut the last line short.
        text.reserve(size + 128);
        while (text.size() < size) {
            text += '[';
            text += std::to_string(m_random() % 100000);
            text += "] ";
            for (int word = 0; word < 6; ++word) {
                text += kWords[m_random() % 10];
                text += ' ';
            }
            text += std::to_string(m_random() % 1000000) + "\r\n";
        }
        text.resize(size);
        return text;
    }

    // Like packed game assets: runs copied from earlier data mixed with noise over a small
    // alphabet, which shrinks to about half.
    std::string Semi(size_t size) {
        std::string bytes;
        bytes.reserve(size);
        while (bytes.size() < size) {
            // Runs are 16 to 255 bytes long.
            size_t run = 16 + m_random() % 240;
            // The size test keeps the subtraction below from wrapping: with at least 4097 bytes
            // present and a run of at most 255, the modulus is 3842 or more. It also means that
            // every call starts with pure noise.
            if (bytes.size() > 4096 && m_random() % 2 == 0) {
                // from + run stays below the current size, so the copy reads only bytes that
                // existed before this run began.
                size_t from = m_random() % (bytes.size() - run);
                for (size_t i = 0; i < run; ++i) {
                    bytes.push_back(bytes[from + i]);
                }
            } else {
                for (size_t i = 0; i < run; ++i) {
                    bytes.push_back(static_cast<char>(m_random() % 48));
                }
            }
        }
        bytes.resize(size);
        return bytes;
    }

    uint64_t Next() { return m_random(); }

private:
    // The standard fixes this engine's sequence for a given seed, and the methods reduce it with %
    // instead of library distributions, whose results may differ between implementations. Every
    // draw advances the shared state, so adding or reordering calls changes all content that
    // follows.
    std::mt19937_64 m_random;
};

void WriteBytes(const fs::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + file.string());
    }
}

// Calls make for blocks of at most 16 MiB, so a file of hundreds of MiB is never held in memory
// whole. Each block is generated on its own, so the copied runs in Semi reach back only within
// their block. Stream errors stick, so the one test after the loop also covers earlier writes.
void WriteLarge(const fs::path& file, size_t size, const std::function<std::string(size_t)>& make) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    for (size_t done = 0; done < size; done += 16 * kMiB) {
        std::string block = make(std::min<size_t>(16 * kMiB, size - done));
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    if (!out) {
        throw std::runtime_error("cannot write " + file.string());
    }
}

void GenerateContent(const fs::path& content) {
    Generator gen(20240611);
    fs::create_directories(content / "data");
    std::printf("generating content in %s ...\n", content.c_str());
    std::fflush(stdout);
    WriteLarge(content / "data/textures.pak", 320 * kMiB, [&](size_t n) { return gen.Random(n); });
    WriteLarge(content / "data/world.dat", 160 * kMiB, [&](size_t n) { return gen.Semi(n); });
    WriteLarge(content / "data/events.log", 128 * kMiB, [&](size_t n) { return gen.Text(n); });
    // 8,000 small files of 1-40 KiB in 80 folders: half text, a quarter each random and semi.
    for (int i = 0; i < 8000; ++i) {
        fs::path folder = content / "system" / ("part" + std::to_string(i / 100));
        // Files arrive in index order, so the first of each hundred creates the folder for the
        // rest: file200 makes part2 and file201 to file299 reuse it.
        if (i % 100 == 0) {
            fs::create_directories(folder);
        }
        // Gives 1024 to 40959 bytes.
        size_t size = 1024 + gen.Next() % (39 * 1024);
        // Kinds 0 and 1 are text with .ini, 2 is random and 3 is semi-compressible, both with
        // .bin. For example, i = 7 gives kind 3 and file7.bin.
        int kind = i % 4;
        std::string name = "file" + std::to_string(i) + (kind < 2 ? ".ini" : ".bin");
        WriteBytes(folder / name, kind < 2    ? gen.Text(size)
                                  : kind == 2 ? gen.Random(size)
                                              : gen.Semi(size));
    }
}

uintmax_t TreeSize(const fs::path& folder, size_t* files) {
    uintmax_t total = 0;
    *files = 0;
    for (const auto& item : fs::recursive_directory_iterator(folder)) {
        if (item.is_regular_file()) {
            total += item.file_size();
            ++*files;
        }
    }
    return total;
}

// Makes the folders of the content tree under destination: ExtractArchive creates none, so
// both contenders start from the same empty skeleton.
void MakeSkeleton(const fs::path& content, const fs::path& destination) {
    fs::create_directories(destination);
    for (const auto& item : fs::recursive_directory_iterator(content)) {
        if (item.is_directory()) {
            // Relative paths carry the layout over, and create_directories also makes missing
            // parents, so the order of the walk does not matter.
            fs::create_directories(destination / fs::relative(item.path(), content));
        }
    }
}

// Every file of the content tree is present in the output with the same bytes.
void Verify(const fs::path& content, const fs::path& output) {
    std::vector<char> a(8 * kMiB), b(8 * kMiB);
    for (const auto& item : fs::recursive_directory_iterator(content)) {
        if (!item.is_regular_file()) {
            continue;
        }
        fs::path other = output / fs::relative(item.path(), content);
        std::ifstream x(item.path(), std::ios::binary), y(other, std::ios::binary);
        // The stream is tested first because file_size would throw its own error for a missing
        // file. Equal sizes are settled here, so the loop below only has to compare content.
        if (!y || fs::file_size(other) != item.file_size()) {
            throw std::runtime_error("output differs: " + other.string());
        }
        // The last read usually comes up short and sets the fail state, but its bytes are still
        // compared before the loop tests x again. A 320 MiB file takes 40 full reads and then one
        // of 0 bytes, which compares equal.
        while (x) {
            x.read(a.data(), static_cast<std::streamsize>(a.size()));
            y.read(b.data(), static_cast<std::streamsize>(b.size()));
            if (x.gcount() != y.gcount() ||
                std::memcmp(a.data(), b.data(), static_cast<size_t>(x.gcount())) != 0) {
                throw std::runtime_error("output differs: " + other.string());
            }
        }
    }
}

// CPU seconds (user and system) used so far by this process, all threads, or by its waited-for
// children.
double CpuSeconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

std::string LoadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string line;
    std::getline(in, line);
    return line + "\n";
}

// Takes a copy, so the caller's values keep their round order. The list must not be empty; an even
// count averages the two middle values.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 5;
    std::string only;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
            // atoi yields 0 for text that is not a number, and max raises that, like any negative
            // count, to one round.
            rounds = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) {
            only = argv[++i];
        }
    }
    try {
        const char* buildDir = std::getenv("VESTREL_BUILD_DIR");
        // The cache sits beside the build folder, so build/release leads to build/bench-data and
        // sibling build folders share it.
        fs::path data = buildDir != nullptr ? fs::path(buildDir).parent_path() / "bench-data"
                                            : fs::path("build/bench-data");
        // Has to be absolute because Run starts 7zz in another folder, where a relative archive or
        // output path would point elsewhere.
        data = fs::absolute(data / "extract");
        fs::path content = data / "content";
        fs::path archive = data / "mixed.7z";
        fs::path stamp = data / kContentVersion;
        if (!fs::exists(stamp)) {
            // Clears whatever an interrupted or older generation left. The 7zz command "a" adds to
            // an existing archive, so a leftover one must not survive.
            fs::remove_all(data);
            GenerateContent(content);
            std::printf("compressing with 7zz (default settings) ...\n");
            std::fflush(stdout);
            // Running inside content with relative names stores paths such as data/world.dat,
            // which then unpack straight into the skeleton folders.
            Run({"7zz", "a", "-bd", archive.string(), "data", "system"}, content);
            // Must come last: if anything before it throws, no stamp exists and the next run
            // starts over.
            WriteBytes(stamp, "");
        }
        size_t files = 0;
        uintmax_t contentBytes = TreeSize(content, &files);
        std::printf("archive: %s, %.1f MB, holding %zu files, %.1f MB\n", archive.c_str(),
                    static_cast<double>(fs::file_size(archive)) / 1e6, files,
                    static_cast<double>(contentBytes) / 1e6);

        // Read the archive once so that both contenders find it in the page cache.
        {
            std::ifstream warm(archive, std::ios::binary);
            std::vector<char> buffer(8 * kMiB);
            while (warm.read(buffer.data(), static_cast<std::streamsize>(buffer.size()))) {
            }
        }

        fs::path work = data / "work";
        // An earlier run that ended in an exception can leave its output here.
        fs::remove_all(work);
        struct Contender {
            const char* name;
            std::function<void(const fs::path&)> extract;
            int rusageWho;
            std::vector<double> seconds;
            std::vector<double> cpu;
        };
        // The order is relied on below: index 0 is ExtractArchive and index 1 is 7zz, both for
        // --only and for the final medians. Each entry's rusageWho must match where its work runs,
        // in this process or in a child.
        std::vector<Contender> contenders{
            {"ExtractArchive",
             [&](const fs::path& out) { vestrel::ExtractArchive(archive, out); },
             RUSAGE_SELF,
             {},
             {}},
            {"7zz x",
             [&](const fs::path& out) {
                 Run({"7zz", "x", "-y", "-bd", "-o" + out.string(), archive.string()}, out);
             },
             RUSAGE_CHILDREN,
             {},
             {}},
        };
        for (int round = 0; round < rounds; ++round) {
            // Round 0 visits index 0 then 1, round 1 visits 1 then 0.
            for (size_t k = 0; k < contenders.size(); ++k) {
                // Alternate who goes first, so neither always meets the other's writeback.
                Contender& contender = contenders[(k + static_cast<size_t>(round)) % 2];
                // The value "ours" keeps index 0; any other non-empty value keeps index 1.
                if (!only.empty() && (only == "ours") != (&contender == &contenders[0])) {
                    continue;
                }
                fs::path out = work / "out";
                MakeSkeleton(content, out);
                ::sync();
                // The counters are cumulative, and the children's one may already include the
                // compression above, so only the difference belongs to this extraction.
                double cpuStart = CpuSeconds(contender.rusageWho);
                auto start = Clock::now();
                contender.extract(out);
                double seconds = std::chrono::duration<double>(Clock::now() - start).count();
                double cpu = CpuSeconds(contender.rusageWho) - cpuStart;
                contender.seconds.push_back(seconds);
                contender.cpu.push_back(cpu);
                std::printf("round %d  %-15s %7.3f s  %6.1f MB/s  cpu %6.3f s\n", round + 1,
                            contender.name, seconds,
                            static_cast<double>(contentBytes) / 1e6 / seconds, cpu);
                std::fflush(stdout);
                // Checked once per contender, after both clocks have been read, so the comparison
                // does not enter the figures.
                if (round == 0) {
                    Verify(content, out);
                }
                fs::remove_all(out);
            }
        }
        fs::remove_all(work);

        // With --only one contender has no samples, and Median needs at least one.
        if (!only.empty()) {
            return 0;
        }
        double ours = Median(contenders[0].seconds);
        double peer = Median(contenders[1].seconds);
        double ratio = ours / peer;
        std::printf(
            "median over %d rounds: ExtractArchive %.3f s (cpu %.3f s), 7zz x %.3f s (cpu %.3f "
            "s)\n",
            rounds, ours, Median(contenders[0].cpu), peer, Median(contenders[1].cpu));
        // The machine's load shows in the wall times; the CPU times say what each needed.
        std::printf("load average at the end: %s", LoadAverage().c_str());
        // A ratio below 1 means ExtractArchive took less wall time. A missed target is only
        // printed; the exit code stays 0.
        std::printf("target extract_vs_7zz: %.3f (goal <= 1.0) %s\n", ratio,
                    ratio <= 1.0 ? "met" : "missed");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_extract: %s\n", e.what());
        return 1;
    }
    return 0;
}
