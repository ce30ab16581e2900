// The news page's links that reach the player's desktop: web and mail addresses only.
#include <QTest>
#include <QUrl>

#include "DesktopLinks.h"

using vestrel::OpensOnDesktop;

// A table of addresses goes through OpensOnDesktop, and each row says whether the address may be
// opened. Only http, https and mailto are accepted; other schemes, a bare path and an empty
// address are refused.
class DesktopLinksTest : public QObject {
    Q_OBJECT

private slots:
    void OnlyWebAndMailAddressesReachTheDesktop_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("opens");
        QTest::newRow("http") << "http://news.example/item?id=1" << true;
        QTest::newRow("https") << "https://news.example/" << true;
        QTest::newRow("mailto") << "mailto:support@news.example" << true;
        // QUrl turns the scheme into lower case when it parses, so this row reads as https.
        QTest::newRow("upper-case scheme") << "HTTPS://news.example/" << true;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("local path") << "/usr/bin/xterm" << false;
        QTest::newRow("javascript") << "javascript:alert(1)" << false;
        QTest::newRow("data") << "data:text/html,<b>x</b>" << false;
        QTest::newRow("smb share") << "smb://server/share/run.exe" << false;
        QTest::newRow("ftp") << "ftp://files.example/" << false;
        QTest::newRow("program scheme") << "steam://run/1" << false;
        QTest::newRow("desktop entry") << "application:evil.desktop" << false;
        QTest::newRow("empty") << "" << false;
        // A hyphen is allowed in a scheme, so the scheme here is "http-evil"; matching just the
        // beginning of the text would let it through.
        QTest::newRow("scheme-like path") << "http-evil:payload" << false;
    }

    void OnlyWebAndMailAddressesReachTheDesktop() {
        QFETCH(QString, address);
        QFETCH(bool, opens);
        QCOMPARE(OpensOnDesktop(QUrl(address)), opens);
    }
};

QTEST_MAIN(DesktopLinksTest)
#include "desktop_links_test.moc"
