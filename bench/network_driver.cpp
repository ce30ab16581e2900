// The launcher's engine for bench/network.sh, without a window: the real start-up (list
// download, self-update check, the update run) in the game folder given, with a view that
// prints the status line and messages (every status text as "at SECONDS bar POSITION/MAXIMUM
// text: TEXT", the seconds from the start). It ends once the run has ended and closes as the window
// does, printing "seconds S" for the whole start-up. "unpack ARCHIVE FOLDER" times the
// extraction of one archive alone.
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

#include "crc.h"
#include "errors.h"
#include "extract_archive.h"
#include "launcher.h"
#include "test_dispatcher.h"

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

class PrintingView final : public vestrel::LauncherView {
public:
    explicit PrintingView(Clock::time_point start) : m_start(start) {}

    void SetFileProgressMax(int maximum) override {
        if (maximum < 0) {
            throw vestrel::Error("Value must be between 1 and 2147483647");
        }
    }
    void SetFileProgress(int) override {}
    void AddFileProgress(int) override {}
    void SetTotalProgressMax(int maximum) override { m_barMaximum = maximum; }
    void SetTotalProgress(int position) override { m_bar = position; }
    void SetStatusText(const std::string& text) override {
        m_status = text;
        std::printf("at %.3f bar %d/%d text: %s\n", SecondsSince(m_start), m_bar, m_barMaximum,
                    text.c_str());
    }
    void SetStartVisible(bool) override {}
    void SetCheckEnabled(bool) override {}
    void ShowSelfUpdateNotice() override {}
    void RefreshWindow() override {}
    void ShowMessage(const std::string& text) override {
        std::printf("message: %s\n", text.c_str());
    }
    const std::string& Status() const { return m_status; }

private:
    Clock::time_point m_start;
    std::string m_status;
    int m_bar = 0;
    int m_barMaximum = 100;
};

class NoWindow final : public vestrel::LauncherWindow {
public:
    void ShapeWindow() override {}
    void NavigateNews(const std::string&) override {}
};

int Run(const std::filesystem::path& folder) {
    const Clock::time_point start = Clock::now();
    vestrel::test::TestDispatcher ui;
    PrintingView view(start);
    NoWindow window;
    vestrel::Launcher launcher(view, ui, window,
                               vestrel::LauncherEnvironment{
                                   .programFolder = folder,
                                   .executableName = "vestrel",
                                   .archiveSupport = {},
                                   .runFile = [](const std::filesystem::path&) {},
                               });
    launcher.FormActivate();
    ui.PumpUntil([&] { return !launcher.Busy(); });
    const double seconds = SecondsSince(start);
    bool closed = false;
    launcher.FormClose([&] { closed = true; });
    ui.PumpUntil([&] { return closed; });
    std::printf("status: %s\nseconds %.3f\n", view.Status().c_str(), seconds);
    return 0;
}

// Keep leaves the archive in place, so the same file can be timed again. A failed extraction
// throws past the printf to main, which gives exit code 1 and no "seconds" line.
int Unpack(const std::filesystem::path& archive, const std::filesystem::path& folder) {
    const Clock::time_point start = Clock::now();
    vestrel::ExtractArchive(archive, folder, vestrel::ArchiveAfterOpening::Keep);
    std::printf("seconds %.3f\n", SecondsSince(start));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        vestrel::BuildCRC32Table();
        const std::string mode = argc > 1 ? argv[1] : "";
        // argc counts the program name, so 3 means the mode and one folder. A wrong mode or count
        // falls through to the usage text and exit code 2, distinct from the 1 of a failed run.
        if (mode == "run" && argc == 3) {
            return Run(argv[2]);
        }
        if (mode == "unpack" && argc == 4) {
            return Unpack(argv[2], argv[3]);
        }
        std::fprintf(stderr,
                     "usage: bench_network_driver run GAME_FOLDER\n"
                     "       bench_network_driver unpack ARCHIVE FOLDER\n");
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_network_driver: %s\n", e.what());
        return 1;
    }
}
