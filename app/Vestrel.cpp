// The launcher program: the application titled "VSTL", the main window FMain, the options
// dialog Form1, and the event loop until FMain has closed.
#include <unistd.h>
#include <QApplication>
#include <QLoggingCategory>
#include <QScreen>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Art.h"
#include "DestroyClose.h"
#include "Frm2.h"
#include "FrontRequests.h"
#include "SignalClose.h"
#include "UnitMain.h"
#include "WebNews.h"
#include "crc.h"
#include "one_launcher.h"
#include "paths.h"
#include "program_arguments.h"
#include "version.h"

Q_LOGGING_CATEGORY(lcApp, "vestrel.app", QtWarningMsg)
// Why entries of an update run could not be updated; shown with
// QT_LOGGING_RULES="vestrel.update.info=true".
Q_LOGGING_CATEGORY(lcUpdate, "vestrel.update", QtWarningMsg)

namespace {

// The launcher takes no arguments but --version and --help; anything else is refused.
bool HandleArguments(int argc, char** argv, int& exitCode) {
    const std::vector<std::string> arguments(argv + std::min(argc, 1), argv + argc);
    const vestrel::ArgumentsAnswer answer =
        vestrel::AnswerArguments(argc > 0 ? argv[0] : "vestrel", arguments);
    std::fputs(answer.out.c_str(), stdout);
    std::fputs(answer.err.c_str(), stderr);
    exitCode = answer.exitCode;
    return answer.handled;
}

// Chromium refuses to run as root with its sandbox on; the launcher would die instead of
// showing the news.
void AllowBrowserAsRoot() {
    if (::geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX")) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        qCInfo(lcApp) << "running as root: the news browser's sandbox is switched off";
    }
}

}  // namespace

int main(int argc, char** argv) {
    int exitCode = 0;
    if (HandleArguments(argc, argv, exitCode)) {
        return exitCode;
    }
    AllowBrowserAsRoot();
    vestrel::art::PreloadMainWindowArt();  // decoded while the application starts
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("vestrel"));
    QApplication::setApplicationDisplayName(QStringLiteral("VSTL"));
    QApplication::setApplicationVersion(QString::fromLatin1(VESTREL_VERSION));
    // Wayland compositors find the icon and the name through the desktop entry.
    QGuiApplication::setDesktopFileName(QStringLiteral("vestrel"));
    vestrel::BuildCRC32Table();

    // One launcher per game folder: a second start brings the running one to the front.
    const std::filesystem::path folder = vestrel::ProgramFolder();
    const std::optional<vestrel::FolderLock> folderLock = vestrel::TakeGameFolder(
        folder, [&folder] { return vestrel::AskRunningLauncherToFront(folder); });
    if (!folderLock) {
        qCInfo(lcApp) << "another launcher runs in this game folder: it was brought forward";
        return 0;
    }

    vestrel::TFMain fmain(
        vestrel::LauncherEnvironment{
            .programFolder = folder,
            .executableName = vestrel::ExecutableName(),
            .archiveSupport = {},  // the linked library's own answer
            .runFile = {},         // RunFile with the "Runner" setting
            .log = [](const std::string& line) { qCInfo(lcUpdate, "%s", line.c_str()); },
        },
        [](QWidget* holder) { return new vestrel::WebNewsBrowser(holder); });
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        fmain.move(screen->availableGeometry().center() - fmain.rect().center());
    }
    fmain.show();
    // What the first frame does not show waits for it: decoding the icon's six pictures and
    // the options dialog's art took a fifth of the time to the first frame. The dialog is
    // hidden until the settings button asks for it, which does nothing before it exists.
    std::unique_ptr<vestrel::TForm1> form1;
    fmain.AfterFirstFrame([&fmain, &form1] {
        vestrel::art::DropPreloadedArt();
        QApplication::setWindowIcon(
            vestrel::art::ProgramIcon());  // ":/vestrel/icon.png" and smaller
        form1 = std::make_unique<vestrel::TForm1>(&fmain);
        fmain.SetOptionsDialog(form1.get());
    });
    const vestrel::FrontRequests frontRequests(folder, [&fmain, &form1] {
        qCInfo(lcApp) << "a second start in this game folder: the window comes to the front";
        fmain.showNormal();
        fmain.raise();
        fmain.activateWindow();
        if (form1 && form1->isVisible()) {  // the dialog the main window waits for goes on top
            form1->raise();
            form1->activateWindow();
        }
    });
    vestrel::CloseOnTerminationSignals(fmain);
    vestrel::CloseWhenDestroyedByOthers(fmain);
    return QApplication::exec();
}
