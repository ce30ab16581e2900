// The taskbar's launcher-entry signal, observed on a private session bus (a dbus-daemon of
// the test's own): progress while a run goes, attention when it failed, nothing after; and
// nothing at all, nor a bus started, where the session names none.
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include "LauncherEntry.h"

namespace vestrel {

// Collects the Update signals the bus carries.
class UpdateWatcher : public QObject {
    Q_OBJECT
public:
    std::vector<QList<QVariant>> seen;
public slots:
    void Update(const QDBusMessage& message) { seen.push_back(message.arguments()); }
};

class LauncherEntryTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        m_daemon.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
        QVERIFY2(m_daemon.waitForStarted(10'000), "dbus-daemon (scripts/setup installs it)");
        QTRY_VERIFY_WITH_TIMEOUT(m_daemon.canReadLine(), 10'000);
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        QVERIFY(!m_address.isEmpty());
    }

    void cleanupTestCase() {
        m_daemon.kill();
        m_daemon.waitForFinished();
    }

    // First, while no bus is named: the calls do nothing (and the test's own bus is not
    // found by accident later, since the entry looks once).
    void withoutABusNothingHappens() {
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        qputenv("XDG_RUNTIME_DIR", QByteArray("/nonexistent-vestrel-test"));
        LauncherEntry entry;
        entry.Show(TaskbarState::kNormal, 500);
        entry.Show(TaskbarState::kNone, 0);
    }

    void theSignalCarriesTheRunsProgress() {
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8());
        QDBusConnection observer = QDBusConnection::connectToBus(m_address, "observer");
        QVERIFY(observer.isConnected());
        UpdateWatcher watcher;
        QVERIFY(observer.connect(QString(), QString(), "com.canonical.Unity.LauncherEntry",
                                 "Update", &watcher, SLOT(Update(QDBusMessage))));
        LauncherEntry entry;
        entry.Show(TaskbarState::kNormal, 0);
        entry.Show(TaskbarState::kNormal, 250);
        entry.Show(TaskbarState::kNormal, 250);  // unchanged: no second signal
        entry.Show(TaskbarState::kError, 1000);
        entry.Show(TaskbarState::kNone, 0);
        QTRY_COMPARE_WITH_TIMEOUT(watcher.seen.size(), std::size_t{4}, 10'000);
        const struct {
            double progress;
            bool visible;
            bool urgent;
        } expected[] = {{0, true, false}, {0.25, true, false}, {1, true, true}, {0, false, false}};
        for (std::size_t i = 0; i < 4; ++i) {
            const QList<QVariant>& args = watcher.seen[i];
            QCOMPARE(args.size(), 2);
            QCOMPARE(args[0].toString(), QString("application://vestrel.desktop"));
            const QVariantMap properties = qdbus_cast<QVariantMap>(args[1]);
            QCOMPARE(properties.value("progress").toDouble(), expected[i].progress);
            QCOMPARE(properties.value("progress-visible").toBool(), expected[i].visible);
            QCOMPARE(properties.value("urgent").toBool(), expected[i].urgent);
        }
    }

private:
    QProcess m_daemon;
    QString m_address;
};

}  // namespace vestrel

QTEST_GUILESS_MAIN(vestrel::LauncherEntryTest)
#include "launcher_entry_test.moc"
