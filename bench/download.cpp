// Download benchmark (run by download.sh against nginx on 127.0.0.1): a 1 GiB file through
// HTTPGetFile against `curl -s -o`, and 2,000 files of 50 KiB one after another through one
// HttpClient against one curl invocation fetching the same addresses. Downloads run on a
// worker thread handing its progress to a main "UI" thread, as in the launcher.
// Usage: bench_download BASE_URL OUT_DIR   (BASE_URL serves big.bin and small/fNNNN.7z)
// Each measure alternates the two programs over several rounds after an untimed warm-up and
// takes the medians, since the machine may be shared. For the 1 GiB rounds it also counts the
// processor time the launcher's threads and the server's worker (BENCH_SERVER_PID, set by
// download.sh) spent: the check's own processor time per GiB is set against SHA-256's own
// cost on this machine, as `openssl speed -evp sha256` measures it in the same run.
#include <sys/resource.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "body_check.h"
#include "http.h"
#include "quiet_view.h"
#include "sha256.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using vestrel::UiDispatcher;

constexpr int kRounds = 5;
constexpr int kSmallFiles = 2000;
constexpr std::uint64_t kBigSize = 1ull << 30;

// The window stand-in: counts what reaches it.
class CountingView final : public bench::QuietView {
public:
    void SetFileProgress(int) override { ++calls; }
    void AddFileProgress(int) override { ++calls; }
    void ShowMessage(const std::string& text) override {
        std::fprintf(stderr, "message: %s\n", text.c_str());
    }
    long calls = 0;
};

// Main thread = UI thread; the worker's calls queue until the main thread runs them.
class QueueDispatcher final : public UiDispatcher {
public:
    bool OnUiThread() const override { return std::this_thread::get_id() == m_ui; }
    void Post(std::function<void()> call) override {
        if (OnUiThread()) {
            call();
            return;
        }
        std::lock_guard lock(m_mutex);
        m_queue.push_back(std::move(call));
        m_cv.notify_all();
    }
    void Invoke(std::function<void()> call) override {
        if (OnUiThread()) {
            call();
            return;
        }
        bool done = false;
        std::exception_ptr error;
        std::unique_lock lock(m_mutex);
        m_queue.push_back([&] {
            try {
                call();
            } catch (...) {
                error = std::current_exception();
            }
            std::lock_guard inner(m_mutex);
            done = true;
            m_cv.notify_all();
        });
        m_cv.notify_all();
        m_cv.wait(lock, [&] { return done; });
        if (error) {
            std::rethrow_exception(error);
        }
    }
    void PumpPending() override {
        std::deque<std::function<void()>> calls;
        {
            std::lock_guard lock(m_mutex);
            calls.swap(m_queue);
        }
        for (auto& call : calls) {
            call();
        }
    }
    void PumpUntil(const std::function<bool()>& done) override {
        while (true) {
            PumpPending();
            if (done()) {
                return;
            }
            std::unique_lock lock(m_mutex);
            m_cv.wait_for(lock, std::chrono::milliseconds(5), [&] { return !m_queue.empty(); });
        }
    }
    void Wake() { m_cv.notify_all(); }

private:
    std::thread::id m_ui = std::this_thread::get_id();
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<std::function<void()>> m_queue;
};

struct Launcher {
    QueueDispatcher ui;
    CountingView window;
    std::atomic<bool> stop{false};

    // Runs work on a worker thread while this thread performs its hand-overs; returns seconds.
    double OnWorker(const std::function<bool(vestrel::HttpClient&)>& work) {
        vestrel::HttpClient client(window, ui, stop, "Vestrel");
        std::atomic<bool> ended{false};
        bool ok = false;
        const auto start = Clock::now();
        std::thread worker([&] {
            ok = work(client);
            ended = true;
            ui.Wake();
        });
        ui.PumpUntil([&] { return ended.load(); });
        const auto seconds = std::chrono::duration<double>(Clock::now() - start).count();
        worker.join();
        ui.PumpPending();
        if (!ok) {
            std::fprintf(stderr, "bench download: a download failed\n");
            std::exit(1);
        }
        return seconds;
    }
};

// Processor seconds (user and system) this process has used so far.
double OwnCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Processor seconds the server's worker has used so far (0 when its pid is not known).
double ServerCpuSeconds() {
    const char* pid = std::getenv("BENCH_SERVER_PID");
    if (pid == nullptr || *pid == '\0') {
        return 0;
    }
    std::ifstream stat(std::string("/proc/") + pid + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // Fields after the command's closing parenthesis; utime and stime are the 14th and 15th.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int index = 3; fields >> field && index <= 15; ++index) {
        if (index >= 14) {
            ticks += std::stod(field);
        }
    }
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The signed-archive check as the launcher runs it, with the time spent inside it counted: the
// check's own processor cost, apart from the download's. The steady clock is read (a thread's
// processor clock is a system call, which would cost more than the reading measures); the
// receiving thread runs on a core of its own while it hashes.
class TimedCheck final : public vestrel::BodyCheck {
public:
    TimedCheck(std::uint64_t size, const vestrel::Sha256Digest& sha256, double& seconds)
        : m_check(size, sha256), m_seconds(seconds) {}
    void Restart() override {
        Timed([&] { m_check.Restart(); });
    }
    bool Take(const void* data, std::size_t size) override {
        bool ok = false;
        Timed([&] { ok = m_check.Take(data, size); });
        return ok;
    }
    bool Whole() override {
        bool ok = false;
        Timed([&] { ok = m_check.Whole(); });
        return ok;
    }
    std::uint64_t MaxSize() const override { return m_check.MaxSize(); }

private:
    template <class Work>
    void Timed(Work work) {
        const auto start = Clock::now();
        work();
        m_seconds += std::chrono::duration<double>(Clock::now() - start).count();
    }

    vestrel::ExpectedBody m_check;
    double& m_seconds;
};

// Wall and processor time of one download.
struct CpuSample {
    double own = 0;
    double server = 0;
};

CpuSample CpuNow() {
    return {OwnCpuSeconds(), ServerCpuSeconds()};
}

double Seconds(const std::function<void()>& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void Run(const std::string& command) {
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "bench download: failed: %s\n", command.c_str());
        std::exit(1);
    }
}

void ExpectSize(const fs::path& file, std::uint64_t size) {
    std::error_code error;
    if (fs::file_size(file, error) != size) {
        std::fprintf(stderr, "bench download: %s has the wrong size\n", file.c_str());
        std::exit(1);
    }
}

// Seconds openssl's SHA-256 takes per GiB on this machine, from its own speed test (16 KiB
// blocks, the size of a download's pieces); the median of three runs. 0 when it cannot run.
double OpensslSha256SecondsPerGiB() {
    std::vector<double> rates;
    for (int run = 0; run < 3; ++run) {
        std::FILE* pipe =
            ::popen("openssl speed -evp sha256 -bytes 16384 -seconds 2 2>/dev/null", "r");
        if (pipe == nullptr) {
            return 0;
        }
        char line[512];
        double kilobytes = 0;  // openssl's "k": 1000 bytes a second
        while (std::fgets(line, sizeof line, pipe) != nullptr) {
            if (std::sscanf(line, "sha256 %lfk", &kilobytes) == 1) {
                break;
            }
        }
        ::pclose(pipe);
        if (kilobytes <= 0) {
            return 0;
        }
        rates.push_back(kilobytes * 1000);
    }
    std::sort(rates.begin(), rates.end());
    return static_cast<double>(1ull << 30) / rates[1];
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void Target(const char* name, double value, const char* op, double goal, bool met) {
    std::printf("target %s: %.3f (goal %s %.1f) %s\n", name, value, op, goal,
                met ? "met" : "missed");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_download BASE_URL OUT_DIR\n");
        return 2;
    }
    const std::string base = argv[1];
    const fs::path out = argv[2];
    const std::string bigUrl = base + "big.bin";
    Launcher launcher;

    // The served file is 1 GiB of "v" (download.sh); a signed list would give this hash.
    vestrel::Sha256Digest bigHash;
    {
        const std::string block(1 << 20, 'v');
        vestrel::Sha256 hash;
        for (std::uint64_t done = 0; done < kBigSize; done += block.size()) {
            hash.Update(block.data(), block.size());
        }
        bigHash = hash.Finish();
    }

    // 1 GiB to disk: HTTPGetFile against the curl program, alternating, median of the rounds;
    // and the same download checked against its signed size and SHA-256 as the bytes arrive.
    std::printf("1 GiB file:\n");
    const fs::path bigOurs = out / "big-ours.bin";
    const fs::path bigCurl = out / "big-curl.bin";
    std::vector<double> oursBig, curlBig, verifiedBig;
    CpuSample plainCpu, verifiedCpu;  // summed over the timed rounds
    double checkSeconds = 0;          // inside the check, summed over the timed rounds
    auto account = [](CpuSample& sum, const CpuSample& before) {
        const CpuSample after = CpuNow();
        sum.own += after.own - before.own;
        sum.server += after.server - before.server;
    };
    for (int round = -1; round < kRounds; ++round) {  // round -1 warms both up, untimed
        fs::remove(bigOurs);
        fs::remove(bigCurl);
        Run("sync");
        CpuSample before = CpuNow();
        oursBig.push_back(launcher.OnWorker(
            [&](vestrel::HttpClient& client) { return client.HTTPGetFile(bigUrl, bigOurs); }));
        if (round >= 0) {
            account(plainCpu, before);
        }
        ExpectSize(bigOurs, kBigSize);
        fs::remove(bigOurs);
        Run("sync");
        before = CpuNow();
        double roundCheck = 0;
        verifiedBig.push_back(launcher.OnWorker([&](vestrel::HttpClient& client) {
            TimedCheck expected(kBigSize, bigHash, roundCheck);
            return client.HTTPGetFile(bigUrl, bigOurs, expected);
        }));
        if (round >= 0) {
            checkSeconds += roundCheck;
        }
        if (round >= 0) {
            account(verifiedCpu, before);
        }
        ExpectSize(bigOurs, kBigSize);
        fs::remove(bigOurs);
        Run("sync");
        curlBig.push_back(Seconds([&] { Run("curl -s -o '" + bigCurl.string() + "' " + bigUrl); }));
        ExpectSize(bigCurl, kBigSize);
        if (round < 0) {
            oursBig.clear();
            curlBig.clear();
            verifiedBig.clear();
            continue;
        }
        std::printf("  round %d: HTTPGetFile %.3f s, verified %.3f s, curl %.3f s\n", round + 1,
                    oursBig.back(), verifiedBig.back(), curlBig.back());
    }
    const double verifiedRatio = Median(verifiedBig) / Median(oursBig);
    fs::remove(bigCurl);
    const double bigRatio = Median(oursBig) / Median(curlBig);
    std::printf("  median of %d rounds:\n", kRounds);
    std::printf("  HTTPGetFile: %.3f s  %.0f MiB/s\n", Median(oursBig), 1024 / Median(oursBig));
    std::printf("  curl -s -o:  %.3f s  %.0f MiB/s\n", Median(curlBig), 1024 / Median(curlBig));
    std::printf("  verified:    %.3f s  %.0f MiB/s\n", Median(verifiedBig),
                1024 / Median(verifiedBig));
    std::printf("  time ratio HTTPGetFile / curl: %.3f\n", bigRatio);
    std::printf(
        "  time ratio verified / HTTPGetFile: %.3f (the hash runs on the receiving thread)\n",
        verifiedRatio);
    // Cores kept busy = processor seconds / wall seconds: when the unchecked download already
    // keeps every core busy, the hashing can only add its own processor time.
    double plainWall = 0, verifiedWall = 0;
    for (int round = 0; round < kRounds; ++round) {
        plainWall += oursBig[static_cast<std::size_t>(round)];
        verifiedWall += verifiedBig[static_cast<std::size_t>(round)];
    }
    const double checkPerGiB = checkSeconds / kRounds;
    const double sha256PerGiB = OpensslSha256SecondsPerGiB();
    std::printf(
        "  processor time per GiB: HTTPGetFile %.3f s + server %.3f s, verified %.3f s "
        "+ server %.3f s (%.3f s more); inside the check %.3f s; SHA-256 itself (openssl "
        "speed) %.3f s\n",
        plainCpu.own / kRounds, plainCpu.server / kRounds, verifiedCpu.own / kRounds,
        verifiedCpu.server / kRounds, (verifiedCpu.own - plainCpu.own) / kRounds, checkPerGiB,
        sha256PerGiB);
    std::printf("  cores busy: HTTPGetFile %.2f, verified %.2f, of %u on this machine\n",
                (plainCpu.own + plainCpu.server) / plainWall,
                (verifiedCpu.own + verifiedCpu.server) / verifiedWall,
                std::thread::hardware_concurrency());

    // 2,000 small files, one after another, each on the same connection.
    std::vector<std::string> urls;
    for (int i = 0; i < kSmallFiles; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "small/f%04d.7z", i);
        urls.push_back(base + name);
    }
    const fs::path listFile = out / "curl-list.txt";
    {
        std::ofstream list(listFile);
        for (int i = 0; i < kSmallFiles; ++i) {
            list << "url = \"" << urls[i] << "\"\n"
                 << "output = \"" << (out / "curl" / std::to_string(i)).string() << "\"\n";
        }
    }
    std::printf("2,000 files of 50 KiB:\n");
    std::vector<double> oursSmall, curlSmall;
    for (int round = -1; round < kRounds; ++round) {
        fs::remove_all(out / "ours");
        fs::remove_all(out / "curl");
        fs::create_directories(out / "ours");
        fs::create_directories(out / "curl");
        Run("sync");
        oursSmall.push_back(launcher.OnWorker([&](vestrel::HttpClient& client) {
            for (int i = 0; i < kSmallFiles; ++i) {
                if (!client.HTTPGetFile(urls[i], out / "ours" / std::to_string(i))) {
                    return false;
                }
            }
            return true;
        }));
        Run("sync");
        curlSmall.push_back(Seconds([&] { Run("curl -s --config '" + listFile.string() + "'"); }));
        ExpectSize(out / "ours" / "1999", 51200);
        ExpectSize(out / "curl" / "1999", 51200);
        if (round < 0) {
            oursSmall.clear();
            curlSmall.clear();
            continue;
        }
        std::printf("  round %d: HTTPGetFile %.3f s, curl %.3f s\n", round + 1, oursSmall.back(),
                    curlSmall.back());
    }
    const double oursRate = kSmallFiles / Median(oursSmall);
    const double curlRate = kSmallFiles / Median(curlSmall);
    std::printf("  median of %d rounds:\n", kRounds);
    std::printf("  HTTPGetFile: %.3f s  %.0f files/s\n", Median(oursSmall), oursRate);
    std::printf("  curl --config: %.3f s  %.0f files/s\n", Median(curlSmall), curlRate);
    std::printf("  files/s ratio HTTPGetFile / curl: %.3f\n", oursRate / curlRate);
    std::printf("  window hand-overs in the whole run: %ld\n", launcher.window.calls);

    Target("download_1g_vs_curl", bigRatio, "<=", 0.8, bigRatio <= 0.8);
    Target("small_files_vs_curl", oursRate / curlRate, ">=", 1.0, oursRate / curlRate >= 1.0);
    const double checkRatio = sha256PerGiB > 0 ? checkPerGiB / sha256PerGiB : 0;
    Target("check_vs_sha256", checkRatio, "<=", 1.2, sha256PerGiB > 0 && checkRatio <= 1.2);
    return 0;
}
