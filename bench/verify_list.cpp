// What checking a signed list adds to the start-up, for a list of 20,000 entries: the
// signature (BLAKE2b of the list's bytes, two Ed25519 checks), the signed section read into its
// look-up table, and the release store's look-up; beside it, what the start-up does with the
// same list anyway (collecting its entries).
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "minisign.h"
#include "release_store.h"
#include "sha256.h"
#include "signed_list.h"
#include "update_list.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kEntries = 20000;
constexpr int kRounds = 21;

// A list as the publisher writes it: paths of a real client's depth, CRCs, sizes, flags, and
// the signed section.
std::string MakeList() {
    std::string files = "[files]\r\nfcount=" + std::to_string(kEntries) + "\r\n";
    std::string signedSection = "\r\n[signed]\r\nrelease=42\r\nexpires=2099-01-01T00:00:00Z\r\n";
    for (int i = 0; i < kEntries; ++i) {
        const std::string path = "textures\\\\landscape\\\\region" + std::to_string(i % 97) +
                                 "\\\\tile_" + std::to_string(i) + ".utx";
        const std::string key = "F" + std::to_string(i + 1);
        files += key + "=" + path + "|" + std::to_string(3000000000u - i * 7919u) + "|" +
                 std::to_string(100000 + i) + "|" + (i % 10 == 0 ? "c" : "n") + "\r\n";
        signedSection += key + "=" + std::to_string(100000 + i) + "|" +
                         vestrel::ToHex(vestrel::Sha256Of(path)) + "|" +
                         std::to_string(250000 + i) + "\r\n";
    }
    return files + "[self]\r\nIAM=vestrel|12345|678\r\n" + signedSection + "IAM=678|" +
           vestrel::ToHex(vestrel::Sha256Of("self")) + "|1000\r\n";
}

double Milliseconds(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The processor time this thread has used: what the check costs on a machine whose cores are
// not shared, where the wall time of a loaded one also counts the waits for a core.
double CpuMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main() {
    const fs::path folder =
        fs::temp_directory_path() / ("vestrel-bench-verify-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const std::string list = MakeList();
    { std::ofstream(folder / "updates.lst", std::ios::binary) << list; }
    const vestrel::SecretKey key = vestrel::SecretKey::Generate();
    const std::string signature = vestrel::SignMessage(key, list, "release:42");
    const vestrel::PublicKey publicKey = key.Public();
    vestrel::FileReleaseStore store(folder / "releases.ini");
    store.Accept("http://127.0.0.1/client/", 41);

    std::vector<double> check, checkCpu, entries;
    for (int round = -1; round < kRounds; ++round) {
        auto start = Clock::now();
        std::vector<std::string> startup;
        vestrel::LoadListEntries(folder / "updates.lst", 'c', startup);
        const double entriesMs = Milliseconds(start);

        start = Clock::now();
        const double cpuStart = CpuMilliseconds();
        std::ifstream in(folder / "updates.lst", std::ios::binary);
        std::string bytes(list.size(), '\0');
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        const auto verdict = vestrel::CheckSignedList(
            publicKey, bytes, signature, "",
            [&](const std::string& channel) {
                return store.Highest(vestrel::ReleaseIdentity(publicKey, channel));
            },
            static_cast<std::int64_t>(std::time(nullptr)));
        const double checkMs = Milliseconds(start);
        const double checkCpuMs = CpuMilliseconds() - cpuStart;
        if (verdict.refusal != vestrel::ListRefusal::None) {
            std::fprintf(stderr, "bench verify_list: the list was refused\n");
            return 1;
        }
        if (round >= 0) {
            check.push_back(checkMs);
            checkCpu.push_back(checkCpuMs);
            entries.push_back(entriesMs);
        }
    }
    fs::remove_all(folder);

    std::printf("signed list of %d entries, %zu bytes, median of %d rounds:\n", kEntries,
                list.size(), kRounds);
    std::printf("  collecting the start-up entries (done anyway): %.2f ms\n", Median(entries));
    std::printf("  signature, signed section and release check:  %.2f ms (%.2f ms of processor)\n",
                Median(check), Median(checkCpu));
    std::printf("  check / collecting: %.3f\n", Median(check) / Median(entries));
    // The goal is the check's own cost: its processor time, which the load of other programs
    // on a shared machine does not inflate as it does the wall time printed above.
    std::printf("target verify_list_ms: %.2f (goal <= 10) %s\n", Median(checkCpu),
                Median(checkCpu) <= 10 ? "met" : "missed");
    return 0;
}
