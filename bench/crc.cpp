// Throughput of FileCRC32 over a 1 GiB file held in the page cache, against zlib's and
// libdeflate's CRC-32 and the byte-table loop over the same file, and against a plain read()
// loop of it: the limit any checksum of a file meets. All in one run, best of several rounds
// (the machine is shared, so the best round is the one least disturbed).
#include <libdeflate.h>
#include <zlib.h>
#ifndef _WIN32
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_io.h"
#include "crc.h"

namespace {

using Clock = std::chrono::steady_clock;
using BlockFunction =
    std::function<std::uint32_t(std::uint32_t, const unsigned char*, std::size_t)>;

constexpr std::size_t kFileSize = std::size_t{1} << 30;
// The peers read in the blocks FileCRC32 reads in, so the comparison is of the checksums.
#ifdef _WIN32
constexpr std::size_t kPeerBlock = 1024 * 1024;
#else
constexpr std::size_t kPeerBlock = 256 * 1024;
#endif

[[noreturn]] void Die(const std::string& what) {
    std::fprintf(stderr, "bench_crc: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(1);
}

double Seconds(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double GBps(std::size_t bytes, double seconds) {
    return static_cast<double>(bytes) / seconds / 1e9;
}

#ifdef _WIN32
// The file lives beside the build until the run ends (Windows keeps no name for an open file
// once deleted); a run that was killed leaves it, and the next run writes over it.
class ScratchFile {
public:
    ScratchFile() {
        const char* dir = std::getenv("VESTREL_BUILD_DIR");
        m_name =
            (dir != nullptr ? std::filesystem::path(dir) : std::filesystem::temp_directory_path()) /
            "crc-bench.tmp";
        std::ofstream out(m_name, std::ios::binary | std::ios::trunc);
        std::vector<std::uint64_t> block(4 * 1024 * 1024 / 8);
        std::uint64_t x = 0x9E3779B97F4A7C15ull;
        for (std::size_t written = 0; written < kFileSize && out;) {
            for (auto& word : block) {  // xorshift64: cheap bytes that are not all alike
                x ^= x << 13;
                x ^= x >> 7;
                x ^= x << 17;
                word = x;
            }
            const auto bytes = block.size() * sizeof(block[0]);
            out.write(reinterpret_cast<const char*>(block.data()),
                      static_cast<std::streamsize>(bytes));
            written += bytes;
        }
        if (!out.flush()) {
            Die("write " + m_name.string());
        }
    }
    ~ScratchFile() {
        std::error_code ignored;
        std::filesystem::remove(m_name, ignored);
    }
    std::string Name() const { return m_name.string(); }
    // Not measurable on Windows: -1.
    double ResidentFraction() const { return -1; }

private:
    std::filesystem::path m_name;
};
#else
// The file is unlinked as soon as it is written; /proc/self/fd keeps it reachable by name for
// FileCRC32, and nothing is left behind however the run ends.
class ScratchFile {
public:
    ScratchFile() {
        const char* dir = std::getenv("VESTREL_BUILD_DIR");
        std::string pattern = std::string(dir != nullptr ? dir : "/tmp") + "/crc-bench-XXXXXX";
        m_fd = ::mkstemp(pattern.data());
        if (m_fd < 0) {
            Die("mkstemp " + pattern);
        }
        ::unlink(pattern.c_str());
        Fill();
        m_name = "/proc/self/fd/" + std::to_string(m_fd);
    }
    ~ScratchFile() { ::close(m_fd); }
    const std::string& Name() const { return m_name; }

    double ResidentFraction() const {
        void* map = ::mmap(nullptr, kFileSize, PROT_READ, MAP_SHARED, m_fd, 0);
        if (map == MAP_FAILED) {
            return -1;
        }
        const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        std::vector<unsigned char> resident(kFileSize / page);
        double fraction = -1;
        if (::mincore(map, kFileSize, resident.data()) == 0) {
            const auto in = std::count_if(resident.begin(), resident.end(),
                                          [](unsigned char r) { return (r & 1) != 0; });
            fraction = static_cast<double>(in) / static_cast<double>(resident.size());
        }
        ::munmap(map, kFileSize);
        return fraction;
    }

private:
    void Fill() {
        std::vector<std::uint64_t> block(4 * 1024 * 1024 / 8);
        std::uint64_t x = 0x9E3779B97F4A7C15ull;
        for (std::size_t written = 0; written < kFileSize;) {
            for (auto& word : block) {  // xorshift64: cheap bytes that are not all alike
                x ^= x << 13;
                x ^= x >> 7;
                x ^= x << 17;
                word = x;
            }
            const auto bytes = block.size() * sizeof(block[0]);
            if (::write(m_fd, block.data(), bytes) != static_cast<ssize_t>(bytes)) {
                Die("write");
            }
            written += bytes;
        }
    }

    int m_fd = -1;
    std::string m_name;
};
#endif

// Reads the file from the start with pread() (ReadFile on Windows) in blocks, handing each
// block to fn.
std::uint32_t ReadLoop(const bench::InputFile& file, std::size_t block, std::uint32_t running,
                       const BlockFunction& fn) {
    auto buffer = std::make_unique_for_overwrite<unsigned char[]>(block);
    std::uint64_t offset = 0;
    for (;;) {
        const long long got = file.Read(buffer.get(), block, offset);
        if (got < 0) {
            Die("pread");
        }
        if (got == 0) {
            return running;
        }
        offset += static_cast<std::uint64_t>(got);
        running = fn(running, buffer.get(), static_cast<std::size_t>(got));
    }
}

// The same plain read() loop, the file cut into one range per core (at most four) read side
// by side, as FileCRC32 reads large files: what reading alone costs with every core at it.
std::uint32_t ParallelReadLoop(const bench::InputFile& file, std::size_t block) {
    const unsigned count = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
    std::vector<std::thread> threads;
    for (unsigned i = 0; i < count; ++i) {
        threads.emplace_back([&file, block, i, count] {
            auto buffer = std::make_unique_for_overwrite<unsigned char[]>(block);
            const std::uint64_t end = kFileSize / count * (i + 1);
            for (std::uint64_t at = kFileSize / count * i; at < end;) {
                const long long got = file.Read(buffer.get(), block, at);
                if (got <= 0) {
                    Die("pread");
                }
                at += static_cast<std::uint64_t>(got);
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    return 0;
}

std::uint32_t Nothing(std::uint32_t c, const unsigned char*, std::size_t) {
    return c;
}
std::uint32_t Zlib(std::uint32_t c, const unsigned char* p, std::size_t n) {
    return static_cast<std::uint32_t>(crc32_z(c, p, n));
}
std::uint32_t Libdeflate(std::uint32_t c, const unsigned char* p, std::size_t n) {
    return libdeflate_crc32(c, p, n);
}
std::uint32_t Method(vestrel::CrcMethod m, std::uint32_t c, const unsigned char* p, std::size_t n) {
    return vestrel::UpdateCRC32With(m, c, p, n);
}

struct Contender {
    std::string name;
    std::function<std::uint32_t()> run;  // the file's CRC-32 (0 for a plain read loop)
    int rounds;
    double best = 0;  // GB/s
    std::uint32_t crc = 0;
};

// The same functions on one buffer that stays in the L2 cache: the checksum's own speed.
void InMemory() {
    constexpr std::size_t kBuffer = 256 * 1024;
    constexpr std::size_t kTotal = std::size_t{4} << 30;
    std::vector<unsigned char> buffer(kBuffer);
    for (std::size_t i = 0; i < kBuffer; ++i) {
        buffer[i] = static_cast<unsigned char>(i * 2654435761u >> 13);
    }
    struct Row {
        std::string name;
        BlockFunction fn;
        std::size_t total;
    };
    std::vector<Row> rows;
    for (auto m : vestrel::SupportedCrcMethods()) {
        const bool slow = m == vestrel::CrcMethod::ByteTable || m == vestrel::CrcMethod::Slicing8;
        rows.push_back({std::string("UpdateCRC32 ") + vestrel::CrcMethodName(m),
                        [m](std::uint32_t c, const unsigned char* p, std::size_t n) {
                            return Method(m, c, p, n);
                        },
                        slow ? kTotal / 16 : kTotal});
    }
    rows.push_back({"zlib crc32_z", Zlib, kTotal});
    rows.push_back({"libdeflate_crc32", Libdeflate, kTotal});
    std::printf("\nin memory (one 256 KiB buffer, best of 3):\n");
    for (const auto& row : rows) {
        double best = 0;
        std::uint32_t sink = 0;
        for (int round = 0; round < 3; ++round) {
            const auto start = Clock::now();
            for (std::size_t done = 0; done < row.total; done += kBuffer) {
                sink = row.fn(sink, buffer.data(), kBuffer);
            }
            best = std::max(best, GBps(row.total, Seconds(start)));
        }
        std::printf("  %-32s %7.2f GB/s  (%08x)\n", row.name.c_str(), best, sink);
    }
}

void Target(const char* name, double value, double goal) {
    std::printf("target %s: %.2f (goal >= %.1f) %s\n", name, value, goal,
                value >= goal ? "met" : "missed");
}

}  // namespace

int main(int argc, char** argv) {
    using vestrel::CrcMethod;
    vestrel::BuildCRC32Table();
    if (argc > 1 && std::string(argv[1]) == "--memory") {  // the checksum's own speed only
        InMemory();
        return 0;
    }
    std::printf("CRC-32 of a 1 GiB file in the page cache\n");
    std::printf("UpdateCRC32 folds with: %s\n",
                vestrel::CrcMethodName(vestrel::SupportedCrcMethods().back()));

    ScratchFile file;
    const bench::InputFile input(file.Name());
    if (!input.IsOpen()) {
        Die("open " + file.Name());
    }
    ReadLoop(input, kPeerBlock, 0, Nothing);  // warm the page cache
    if (const double resident = file.ResidentFraction(); resident >= 0) {
        std::printf("page cache: %.1f%% of the file resident\n", 100.0 * resident);
    }

    auto readLoop = [&input](std::size_t block) {
        return [&input, block] { return ReadLoop(input, block, 0, Nothing); };
    };
    auto peer = [&input](BlockFunction fn) {
        return [&input, fn] { return ReadLoop(input, kPeerBlock, 0, fn); };
    };
    std::vector<Contender> contenders = {
        {"read() loop, 64 KiB blocks", readLoop(64 * 1024), 5},
        {"read() loop, 256 KiB blocks", readLoop(256 * 1024), 5},
        {"read() loop, 1 MiB blocks", readLoop(1024 * 1024), 5},
        {"(read() on every core, 256 KiB)",
         [&input] { return ParallelReadLoop(input, 256 * 1024); }, 5},
        {"FileCRC32", [&file] { return vestrel::FileCRC32(file.Name()); }, 5},
        {"zlib crc32_z", peer(Zlib), 5},
        {"libdeflate_crc32", peer(Libdeflate), 5},
        {"byte-at-a-time table",
         [&input] {
             return ~ReadLoop(input, kPeerBlock, 0xFFFFFFFFu,
                              [](std::uint32_t c, const unsigned char* p, std::size_t n) {
                                  return Method(CrcMethod::ByteTable, c, p, n);
                              });
         },
         1},
    };
    // Rounds interleave the contenders, so a disturbance hits them alike.
    for (int round = 0; round < 5; ++round) {
        for (auto& c : contenders) {
            if (round >= c.rounds) {
                continue;
            }
            const auto start = Clock::now();
            c.crc = c.run();
            c.best = std::max(c.best, GBps(kFileSize, Seconds(start)));
        }
    }

    auto find = [&](const std::string& name) -> Contender& {
        return *std::find_if(contenders.begin(), contenders.end(),
                             [&](const Contender& c) { return c.name == name; });
    };
    double readLimit = 0;
    for (const auto& c : contenders) {
        if (c.name.starts_with("read() loop")) {
            readLimit = std::max(readLimit, c.best);
        }
    }
    const Contender& ours = find("FileCRC32");
    std::printf(
        "\nover the file (GB/s, best of rounds; the read limit is the best plain read()\n"
        "loop; peers read %zu KiB blocks on one thread; FileCRC32 reads a file this\n"
        "large in %u ranges side by side):\n",
        kPeerBlock / 1024, std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
    bool agree = true;
    for (const auto& c : contenders) {
        const bool isRead = c.name.find("read()") != std::string::npos;
        std::printf("  %-32s %7.2f GB/s  %5.2f x read limit", c.name.c_str(), c.best,
                    c.best / readLimit);
        if (!isRead) {
            std::printf("  FileCRC32 is %5.2f x  crc %u", ours.best / c.best, c.crc);
            agree = agree && c.crc == ours.crc;
        }
        std::printf("\n");
    }
    if (!agree) {
        std::printf("ERROR: the CRC values differ\n");
    }

    InMemory();

    std::printf("\n");
    Target("crc_vs_read", ours.best / readLimit, 0.8);
    Target("crc_vs_libdeflate", ours.best / find("libdeflate_crc32").best, 1.5);
    return agree ? 0 : 1;
}
