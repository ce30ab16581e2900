// The main window on real widgets (offscreen): the view operations on its controls, the
// handlers with the engine against a real HTTP server, the error report, and the Qt hand-over.
#include <QLabel>
#include <QTest>
#include <atomic>
#include <functional>
#include <thread>

#include "ErrorReport.h"
#include "QtDispatcher.h"
#include "UnitMain.h"
#include "errors.h"
#include "modal_watcher.h"
#include "temp_dir.h"
#include "test_http_server.h"
#include "update_dir.h"

using namespace vestrel;

namespace {

// Drives TFMain and its engine from the outside: a test writes files into a temporary game folder,
// publishes updates in a second folder that a local HTTP server serves, then reads controls,
// message boxes and files on disk. The news browser is replaced by one that only notes the
// addresses it is sent to, so a test itself must say when a page is complete. Showing a window is
// what sets its start-up going, so tests of the initial state never call show(), and the others
// publish their list before they do. The last two tests leave the window out and exercise Guarded
// and QtDispatcher directly.
class FakeBrowser final : public NewsBrowser {
public:
    using NewsBrowser::NewsBrowser;
    void Navigate(const QString& url) override { navigated << url; }
    QStringList navigated;
};

// Records the main window's paints and its state at the first one.
class PaintWatch : public QObject {
public:
    // As an event filter this sees a paint before the window handles it, so the recorded state is
    // the one the first frame is drawn from. It has to be installed before show(), or the first
    // paint could be missed.
    explicit PaintWatch(TFMain& window) : m_window(window) { window.installEventFilter(this); }
    int paints = 0;
    bool shaped = false;     // at the first paint
    bool startedUp = false;  // at the first paint

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        // The count goes up on paint events alone, because && skips the increment for other types.
        // The state is copied at the first paint only, so later frames cannot overwrite it.
        if (event->type() == QEvent::Paint && paints++ == 0) {
            shaped = m_window.IsShaped();
            startedUp = m_window.Engine().Started();
        }
        // False passes the event on, so the window still paints as usual while being watched.
        return false;
    }

private:
    TFMain& m_window;
};

}  // namespace

// Each test gets fresh folders and a fresh server from init(). The window is a local of the test,
// so it is gone before cleanup() stops the server and removes the folders it worked in.
class MainWindowTest : public QObject {
    Q_OBJECT

private:
    // A main window over a game folder whose updater.ini points at the test server.
    // otherKeys: the lines of section "main" after the two addresses.
    std::unique_ptr<TFMain> MakeWindow(std::function<bool()> archiveSupport = {},
                                       const std::string& otherKeys = "L2exe=system\\game\r\n") {
        // Written before the window is constructed, so that the settings are there whenever the
        // window reads them.
        test::WriteFile(m_game->Path() / "updater.ini",
                        "[main]\r\nNewsUrl=http://127.0.0.1:1/news\r\nUpdatesUrl=" +
                            m_server->BaseUrl() + "\r\n" + otherKeys);
        auto window = std::make_unique<TFMain>(
            LauncherEnvironment{
                .programFolder = m_game->Path(),
                .executableName = "vestrel",
                .archiveSupport = std::move(archiveSupport),
                .runFile = {},
            },
            [this](QWidget* holder) {
                // Runs when the window asks for its browser, which may be after MakeWindow has
                // returned. The member is a plain pointer through which a test can reach the
                // browser; this class never deletes it.
                m_browser = new FakeBrowser(holder);
                return m_browser;
            });
        return window;
    }

    void WaitIdle(TFMain& window) {
        // Both conditions are needed: a window still waiting for its first frame is not busy
        // either, so Busy() alone could end the wait before the start-up has begun.
        QTRY_VERIFY_WITH_TIMEOUT(window.Engine().Started() && !window.Engine().Busy(), 20000);
    }

private slots:
    void init() {
        m_game = std::make_unique<test::TempDir>();
        m_updates = std::make_unique<test::TempDir>();
        m_server = std::make_unique<test::TestHttpServer>(m_updates->Path());
        // Points the settings folder into the temporary game folder, so a test neither reads nor
        // changes the user's own settings; the start-up test looks for config/vestrel/registry.ini
        // there.
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((m_game->Path() / "config").string()));
    }
    void cleanup() {
        // The server goes first, since it serves files out of the updates folder.
        m_server.reset();
        m_updates.reset();
        m_game.reset();
    }

    void controlsStartAsTheLayoutSays() {
        auto window = MakeWindow();
        QCOMPARE(window->size(), QSize(800, 599));
        QCOMPARE(window->Gauge1->geometry(), QRect(128, 531, 318, 5));
        QCOMPARE(window->Gauge2->geometry(), QRect(128, 546, 318, 5));
        QCOMPARE(window->Label3->geometry(), QRect(128, 512, 318, 13));
        QCOMPARE(window->Label3->text(), QString("... Loading ..."));
        // isHidden() asks whether the control itself was hidden. The window is not shown here, so
        // isVisible() would be false for every control and prove nothing.
        QVERIFY(window->ImgBtn1->isHidden());
        QVERIFY(window->ImgBtn2->isEnabled());
        QVERIFY(window->Label5->isHidden());
        QVERIFY(window->Panel1->isHidden());
        QCOMPARE(window->Panel1->geometry(), QRect(14, 46, 774, 434));
        QCOMPARE(window->Panel2->geometry(), QRect(-2, -2, 790, 450));
        QCOMPARE(window->Label1->text(), QString("File Download"));
        QCOMPARE(window->Label2->text(), QString("Total Progress"));
    }

    void viewOperationsClampAndRefuseANegativeMaximum() {
        auto window = MakeWindow();
        window->SetFileProgressMax(1000);
        // 0 + 5000 passes the maximum of 1000 and stops there; the -5 below stops at 0.
        window->AddFileProgress(5000);
        QCOMPARE(window->Gauge1->Model().Position(), 1000);
        window->SetFileProgress(-5);
        QCOMPARE(window->Gauge1->Model().Position(), 0);
        try {
            window->SetTotalProgressMax(-1);
            QFAIL("no error");
        } catch (const Error& e) {
            QCOMPARE(QString(e.what()), QString("Value must be between 1 and 2147483647"));
        }
        // The refused call must leave the bar as it was, at its initial maximum of 100.
        QCOMPARE(window->Gauge2->Model().Maximum(), 100);
        // A maximum of zero raises no error, and the percentage then reads 0 although there is
        // nothing to divide by.
        window->SetFileProgressMax(0);
        window->SetFileProgress(50);
        QCOMPARE(window->Gauge1->Model().Percent(), 0);
    }

    void aBarRedrawsOnlyWhenItsWholePercentChanges() {
        auto window = MakeWindow();
        // Each step of 1024 is exactly one percent of this maximum, so 100 steps ask for 100
        // redraws.
        window->SetFileProgressMax(100 * 1024);
        const int before = window->Gauge1->RepaintRequests();
        for (int i = 0; i < 100; ++i) {
            window->AddFileProgress(1024);
        }
        QCOMPARE(window->Gauge1->RepaintRequests() - before, 100);
        window->SetFileProgressMax(10 * 1024 * 1024);
        // Taken after the maximum changes, so a redraw caused by that change is not counted. The
        // 100 steps add 102400 of 10485760, just under one percent, so they can cross one whole
        // percent at most.
        const int quiet = window->Gauge1->RepaintRequests();
        for (int i = 0; i < 100; ++i) {
            window->AddFileProgress(1024);
        }
        QCOMPARE(window->Gauge1->RepaintRequests() - quiet, 1);
    }

    void aLongStatusIsCentredAndCutAtBothEnds() {
        auto window = MakeWindow();
        window->SetStatusText(std::string(200, 'W'));
        QImage image(window->Label3->size(), QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        // DrawChildren leaves out the widget's background, so pixels without text stay transparent
        // and any alpha above zero is ink.
        window->Label3->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        auto inkIn = [&](int x0, int x1) {
            for (int x = x0; x < x1; ++x) {
                for (int y = 0; y < image.height(); ++y) {
                    if (qAlpha(image.pixel(x, y)) > 0) {
                        return true;
                    }
                }
            }
            return false;
        };
        // 200 letters are far wider than the label's 318 pixels; centred, they run over both ends,
        // so the outermost three columns on each side must hold ink.
        QVERIFY(inkIn(0, 3));
        QVERIFY(inkIn(image.width() - 3, image.width()));
    }

    void theStartUpUpdatesAndTheChecksEndWithAllUpdated() {
        test::WriteFile(m_game->Path() / "boot.ini", "old");
        test::WriteFile(m_game->Path() / "data/more.dat", "old");
        test::UpdateDirectory published(m_updates->Path());
        // boot.ini must be new after the start-up alone, data/more.dat after the click on ImgBtn2.
        // The backslash in the published name has to become a subfolder on disk.
        published.Add({"boot.ini", "new boot", 'c'});
        published.Add({"data\\more.dat", "new data", 'n'});
        published.WriteList();

        auto window = MakeWindow();
        window->show();
        WaitIdle(*window);
        QCOMPARE(test::ReadFile(m_game->Path() / "boot.ini"), std::string("new boot"));
        QVERIFY(window->ImgBtn1->isVisible());
        QCOMPARE(window->Label3->text(), QString());
        QVERIFY(window->IsShaped());
        QTRY_VERIFY(m_browser != nullptr);
        QCOMPARE(m_browser->navigated, QStringList{"http://127.0.0.1:1/news"});
        // The fake browser never reports a finished page, so the test sends the signal; Panel1,
        // hidden at first, must then appear.
        emit m_browser->NavigateComplete();
        QVERIFY(window->Panel1->isVisible());
        QVERIFY(std::filesystem::exists(m_game->Path() / "config/vestrel/registry.ini"));

        window->ImgBtn2->clicked();
        WaitIdle(*window);
        QCOMPARE(test::ReadFile(m_game->Path() / "data/more.dat"), std::string("new data"));
        QCOMPARE(window->Label3->text(), QString("All the files have been updated"));

        window->close();
        QVERIFY(window->Closed());
        // The downloaded list must not be left behind in the game folder once the window has
        // closed.
        QVERIFY(!std::filesystem::exists(m_game->Path() / "updates.lst"));
    }

    void theFirstFrameComesBeforeTheStartUpAndShowsTheArtItWillGive_data() {
        QTest::addColumn<bool>("archiveSupport");
        QTest::newRow("archives readable") << true;
        QTest::newRow("no archive support") << false;
    }

    // The start-up waits for the first frame; that frame already has the picture and outline
    // that the start-up gives, and stays a plain rectangle when the start-up will stop.
    void theFirstFrameComesBeforeTheStartUpAndShowsTheArtItWillGive() {
        QFETCH(bool, archiveSupport);
        // A list with no entries lets the start-up run through with nothing to fetch.
        test::UpdateDirectory(m_updates->Path()).WriteList();
        auto window = MakeWindow([archiveSupport] { return archiveSupport; });
        PaintWatch watch(*window);
        // Must exist before show(), since the start-up itself may open the message box.
        test::ModalWatcher boxes;
        window->show();
        QTRY_VERIFY(watch.paints > 0);
        QCOMPARE(watch.shaped, archiveSupport);
        QVERIFY(!watch.startedUp);
        if (archiveSupport) {
            WaitIdle(*window);
            QVERIFY(window->ImgBtn1->isVisible());
        } else {
            QTRY_COMPARE(boxes.texts, QStringList{kNoArchiveSupportMessage});
            // A message tells of a fault, with the icon that says so.
            QCOMPARE(boxes.icons, QList<QMessageBox::Icon>{QMessageBox::Warning});
            QVERIFY(!window->IsShaped());
        }
    }

    void aWindowThatIsNeverPaintedStartsUpAllTheSame() {
        test::UpdateDirectory(m_updates->Path()).WriteList();
        auto window = MakeWindow();
        // With updates disabled Qt sends no paint event, so the start-up cannot rely on the first
        // frame alone to set it off.
        window->setUpdatesEnabled(false);  // shown, but never painted
        PaintWatch watch(*window);
        window->show();
        QVERIFY(window->isVisible());
        WaitIdle(*window);
        QVERIFY(window->ImgBtn1->isVisibleTo(window.get()));
        QCOMPARE(watch.paints, 0);
    }

    void startingAGameInAMissingFolderReportsAndStays() {
        test::UpdateDirectory(m_updates->Path()).WriteList();
        // The default keys name system\game, and no such folder is created, so the start has to
        // fail.
        auto window = MakeWindow();
        window->show();
        WaitIdle(*window);
        test::ModalWatcher boxes;
        window->ImgBtn1->clicked();
        QTRY_COMPARE(boxes.texts.size(), 1);
        QCOMPARE(boxes.icons[0], QMessageBox::Critical);
        QVERIFY(boxes.texts[0].endsWith('.'));
        QVERIFY(!window->Closed());
    }

    // A game program that is not there is named to the player, whatever its kind; the Wine
    // advice is only for a Windows program that exists.
    void startingAMissingGameNamesItAndStays() {
        struct Case {
            const char* name;
            std::string gameExe;
            std::function<void(const std::filesystem::path& game)> prepare;
            QString expected;  // the text shown
            QMessageBox::Icon icon;
        };
        // The second case also covers letter case: the setting says "system", the folder on disk
        // is "System", and the message must name the folder as it is on disk. "%1" stands for the
        // game folder, known only once init() has made it.
        const Case cases[] = {
            {"the default program, its folder there", "",
             [](auto& game) { std::filesystem::create_directories(game / "system-eu"); },
             "The game could not be found: \"%1/system-eu/l2.exe\".", QMessageBox::Critical},
            {"a Linux program, its folder there", "system\\start.sh",
             [](auto& game) { std::filesystem::create_directories(game / "System"); },
             "The game could not be found: \"%1/System/start.sh\".", QMessageBox::Critical},
            {"a folder in the program's place", "system-eu\\l2.exe",
             [](auto& game) { std::filesystem::create_directories(game / "system-eu" / "l2.exe"); },
             "The game could not be found: \"%1/system-eu/l2.exe\".", QMessageBox::Critical},
            {"a Windows program that is there, no runner", "system-eu\\l2.exe",
             [](auto& game) { test::WriteFile(game / "system-eu" / "l2.exe", "MZ"); },
             "l2.exe is a Windows program and needs Wine to start.", QMessageBox::Warning},
        };
        const auto savedFolder = std::filesystem::current_path();  // a start changes it
        for (const auto& c : cases) {
            // QtTest calls these two once around the whole function, not around each turn of the
            // loop, so they are called by hand to give every case an empty game folder.
            cleanup();
            init();
            test::UpdateDirectory(m_updates->Path()).WriteList();
            c.prepare(m_game->Path());
            // A runner that does not exist keeps the last case the same on a machine that has Wine
            // installed.
            const std::string settings =
                "Runner=" + (m_game->Path() / "no-such-runner").string() + "\r\n" +
                (c.gameExe.empty() ? std::string() : "L2exe=" + c.gameExe + "\r\n");
            auto window = MakeWindow({}, settings);  // no "L2exe": its default
            window->show();
            WaitIdle(*window);
            test::ModalWatcher boxes;
            window->ImgBtn1->clicked();
            QTRY_COMPARE(boxes.texts.size(), 1);
            // arg() is called only where there is a "%1" to fill, as Qt prints a warning
            // otherwise.
            const QString expected =
                c.expected.contains("%1")
                    ? c.expected.arg(QString::fromStdString(m_game->Path().string()))
                    : c.expected;
            // Only the beginning is compared, so the message may go on with further advice.
            QVERIFY2(boxes.texts[0].startsWith(expected),
                     qPrintable(QString(c.name) + ": " + boxes.texts[0]));
            QCOMPARE(boxes.icons[0], c.icon);
            QVERIFY2(!window->Closed(), c.name);
            // Put back so that the next case does not begin in a folder chosen by this start,
            // perhaps one that cleanup() is about to remove.
            std::filesystem::current_path(savedFolder);
        }
    }

    void theSettingsButtonDisablesTheWindowOnlyWithADialog() {
        auto window = MakeWindow();
        // With no dialog set, disabling the window would leave the player nothing to click.
        window->ImgBtn5Click();
        QVERIFY(window->isEnabled());
        QWidget dialog;
        window->SetOptionsDialog(&dialog);
        window->ImgBtn5Click();
        QVERIFY(!window->isEnabled());
        QVERIFY(dialog.isVisible());
    }

    void theErrorReportAddsAFullStop() {
        QCOMPARE(ErrorReportText("Disk full"), QString("Disk full."));
        QCOMPARE(ErrorReportText("Done."), QString("Done."));
        test::ModalWatcher boxes;
        QVERIFY(!Guarded([] { throw Error("It broke"); }));
        // No retry is needed: by the time Guarded returns false, the box has been shown and
        // recorded.
        QCOMPARE(boxes.texts, QStringList{"It broke."});
        QCOMPARE(boxes.titles, QStringList{QApplication::applicationDisplayName()});
    }

    void theDispatcherKeepsTheOrderOfPostedAndInvokedCalls() {
        QtDispatcher dispatcher;
        std::vector<int> order;
        std::atomic<bool> done{false};
        std::thread worker([&] {
            for (int i = 0; i < 2000; ++i) {
                // Every seventh call, 0, 7 and so on up to 1995, is an Invoke among the posted
                // ones. If it overtook a Post made before it, the numbers would come out unsorted.
                if (i % 7 == 0) {
                    dispatcher.Invoke([&order, i] { order.push_back(i); });
                } else {
                    dispatcher.Post([&order, i] { order.push_back(i); });
                }
            }
            try {
                // An error thrown in the invoked call must come back to the thread that invoked
                // it. Being the last call, it also marks the end: when done is set, the 2000
                // before it should have run.
                dispatcher.Invoke([] { throw Error("from the UI thread"); });
            } catch (const Error& e) {
                done = std::string(e.what()) == "from the UI thread";
            }
        });
        // Pumping comes before join(): the worker waits in Invoke for this thread to run its
        // calls, so joining first would block both for good.
        dispatcher.PumpUntil([&] { return done.load(); });
        worker.join();
        // The count shows that no call was lost or run twice, the sorting that none changed
        // places.
        QCOMPARE(order.size(), std::size_t{2000});
        QVERIFY(std::is_sorted(order.begin(), order.end()));
    }

private:
    std::unique_ptr<test::TempDir> m_game;
    std::unique_ptr<test::TempDir> m_updates;
    std::unique_ptr<test::TestHttpServer> m_server;
    FakeBrowser* m_browser = nullptr;
};

// QTEST_MAIN creates the QApplication that widgets need before the first of them is built.
QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
