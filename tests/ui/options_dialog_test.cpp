// The game options dialog: reading system-eu\option.ini, writing system\option.ini, Apply and
// Cancel, on the real widgets (offscreen).
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "Frm2.h"
#include "modal_watcher.h"

using vestrel::TForm1;

namespace {

// A file that is missing or cannot be opened gives an empty array, so a comparison with the
// expected content simply fails.
QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void WriteAll(const QString& path, const QByteArray& bytes) {
    // Opening a file for writing does not create its folder, so that is done first.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

}  // namespace

// The dialog works with paths relative to the current folder, so every test runs inside its own
// temporary one. The form is given a plain widget as its main window, and the tests watch whether
// that widget is enabled again when the dialog goes away.
class OptionsDialogTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        // Remembered before the change, so that cleanup can go back.
        m_saved = QDir::currentPath();
        QDir::setCurrent(m_dir->path());
        m_fmain = std::make_unique<QWidget>();
    }
    void cleanup() {
        // Leaves the temporary folder before it is deleted.
        QDir::setCurrent(m_saved);
        m_fmain.reset();
        m_dir.reset();
    }

    // Each row gives the file content and the expected state of the controls. An index of -1 means
    // that nothing is selected in that list.
    void loadsTheOptions_data() {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QList<int>>("lists");  // ComboBox1..4 indexes
        QTest::addColumn<bool>("lowDetails");
        QTest::addColumn<bool>("fullScreen");
        QTest::addColumn<QString>("error");

        // Adds a [Game] section with a loot value of 2 to every video sample. ComboBox4 at 2 then
        // shows that the load ran to its end, and -1 that it stopped before.
        auto video = [](const char* lines) {
            return QByteArray("[Video]\r\n") + lines + "[Game]\r\nPartyLooting=2\r\n";
        };
        // A null array means that no file is written at all. The loot list then shows its first
        // entry, while the other three have no selection.
        QTest::newRow("no file") << QByteArray() << QList<int>{-1, -1, -1, 0} << true << false
                                 << QString();
        // The resolution is found by the sum of width and height: 1000 + 120 is 1120, which
        // selects entry 0 although no such screen size exists.
        QTest::newRow("sum 1120") << video("GamePlayViewportX=1000\r\nGamePlayViewportY=120\r\n")
                                  << QList<int>{0, -1, -1, 2} << true << false << QString();
        // 1280 + 960 gives 2240, entry 3.
        QTest::newRow("sum 2240")
            << video("GamePlayViewportX=1280\r\nGamePlayViewportY=960\r\nColorBits=16\r\n")
            << QList<int>{3, 1, -1, 2} << true << false << QString();
        // 1280 + 1024 gives 2304, entry 4, so these two sizes of equal width are told apart.
        QTest::newRow("sum 2304")
            << video("GamePlayViewportX=1280\r\nGamePlayViewportY=1024\r\nRefreshRate=85\r\n")
            << QList<int>{4, -1, 2, 2} << true << false << QString();
        // A colour depth of 24 matches no entry, and the hexadecimal 0x3C is read as 60.
        QTest::newRow("colour 24, hex refresh")
            << video("ColorBits=24\r\nRefreshRate=0x3C\r\n") << QList<int>{-1, -1, 0, 2} << true
            << false << QString();
        QTest::newRow("booleans 1 TRUE")
            << video("IsKeepMinFrameRate=1\r\nStartupFullScreen=TRUE\r\n")
            << QList<int>{-1, -1, -1, 2} << true << true << QString();
        QTest::newRow("boolean 0") << video("IsKeepMinFrameRate=0\r\n") << QList<int>{-1, -1, -1, 2}
                                   << false << false << QString();
        // The colour depth is read before the bad value and stays selected. The full-screen line
        // after it is not used, even though it says 1.
        QTest::newRow("boolean yes stops the load")
            << video("ColorBits=32\r\nIsKeepMinFrameRate=yes\r\nStartupFullScreen=1\r\n")
            << QList<int>{-1, 0, -1, -1} << false << false
            << QString("'yes' is not a valid boolean value.");
        // A key without a value is an error, whereas a missing key takes its default.
        QTest::newRow("empty boolean stops the load")
            << video("StartupFullScreen=\r\n") << QList<int>{-1, -1, -1, -1} << true << false
            << QString("'' is not a valid boolean value.");
        QTest::newRow("loot 7") << QByteArray("[Game]\r\nPartyLooting=7\r\n")
                                << QList<int>{-1, -1, -1, -1} << true << false << QString();
        // The names are in lower case here. Had the key not been found, the result would be 0 as
        // without a file, so -1 shows that case does not matter.
        QTest::newRow("loot -1") << QByteArray("[game]\r\npartylooting=-1\r\n")
                                 << QList<int>{-1, -1, -1, -1} << true << false << QString();
    }

    void loadsTheOptions() {
        QFETCH(QByteArray, ini);
        QFETCH(QList<int>, lists);
        QFETCH(bool, lowDetails);
        QFETCH(bool, fullScreen);
        QFETCH(QString, error);
        // Only a null array skips the file.
        if (!ini.isNull()) {
            WriteAll("system-eu/option.ini", ini);
        }
        // Created before the form, whose constructor loads the options and may report an error.
        vestrel::test::ModalWatcher boxes;
        TForm1 form(m_fmain.get());
        // Compares the whole list, so a row without an error also fails if a box has appeared by
        // then.
        QTRY_COMPARE(boxes.texts, error.isEmpty() ? QStringList() : QStringList{error});
        if (!error.isEmpty()) {
            QCOMPARE(boxes.titles, QStringList{QApplication::applicationDisplayName()});
            QCOMPARE(boxes.icons.value(0), QMessageBox::Critical);
        }
        // The extra parentheses keep the commas inside the braces from being taken as separate
        // macro arguments.
        QCOMPARE((QList<int>{form.ComboBox1->currentIndex(), form.ComboBox2->currentIndex(),
                             form.ComboBox3->currentIndex(), form.ComboBox4->currentIndex()}),
                 lists);
        QCOMPARE(form.CheckBox1->isChecked(), lowDetails);
        QCOMPARE(form.CheckBox2->isChecked(), fullScreen);
        QVERIFY(form.IsShaped());
        // Building the form must not show it; that is left to the main window.
        QVERIFY(form.isHidden());
    }

    void applyWithoutAnyFileWritesTheDefaults() {
        // Apply does not create this folder, so it has to exist for the write to succeed.
        QDir().mkpath("system");
        TForm1 form(m_fmain.get());
        // The main window is disabled while the dialog is open, and Apply must enable it again.
        m_fmain->setEnabled(false);
        form.show();
        form.SpeedButton1->click();
        QVERIFY(form.isHidden());
        QVERIFY(m_fmain->isEnabled());
        // Lists without a selection give empty values, except the colour depth, which becomes 16.
        // The text is compared byte by byte, including the line ends and the blank line between
        // the sections.
        QCOMPARE(ReadAll("system/option.ini"),
                 QByteArray("[Video]\r\nGamePlayViewportX=\r\nGamePlayViewportY=\r\n"
                            "ColorBits=16\r\nRefreshRate=\r\nIsKeepMinFrameRate=true\r\n"
                            "StartupFullScreen=false\r\n\r\n[Game]\r\nPartyLooting=0\r\n"));
    }

    void cancelKeepsTheChoicesForALaterApplyAndNeverTouchesTheReadFile() {
        const QByteArray original =
            "; the client's own file\r\n[Video]\r\nGamePlayViewportX=800\r\nGamePlayViewportY=600"
            "\r\nColorBits=32\r\n[Game]\r\nPartyLooting=7\r\n";
        WriteAll("system-eu/option.ini", original);
        WriteAll("System/option.ini", "[Other]\r\nKeep=me\r\n");  // "System" serves "system"
        TForm1 form(m_fmain.get());
        // 800 + 600 gives 1400, which is entry 1.
        QCOMPARE(form.ComboBox1->currentIndex(), 1);

        form.show();
        // Entry 4 is 1280 x 1024, the values expected in the file after Apply.
        form.ComboBox1->setCurrentIndex(4);
        form.SpeedButton2->click();  // Cancel
        QVERIFY(form.isHidden());
        QCOMPARE(ReadAll("System/option.ini"), QByteArray("[Other]\r\nKeep=me\r\n"));

        form.show();
        // Cancel hides the form without loading again, so the same object still holds the changed
        // choice.
        QCOMPARE(form.ComboBox1->currentIndex(), 4);
        form.SpeedButton1->click();  // Apply
        const QByteArray written = ReadAll("System/option.ini");
        // The foreign section stays in front with its line unchanged, and the new sections follow
        // it.
        QVERIFY2(
            written.startsWith("[Other]\r\nKeep=me\r\n\r\n[Video]\r\nGamePlayViewportX=1280\r\n"
                               "GamePlayViewportY=1024\r\nColorBits=32\r\n"),
            written.constData());
        // The loot value of 7 matched no entry when it was read, so the list has no selection and
        // its index -1 is written.
        QVERIFY(written.endsWith("[Game]\r\nPartyLooting=-1\r\n"));
        // The existing "System" folder was used, and no second one was created beside it.
        QVERIFY(!QFile::exists("system"));
        QCOMPARE(ReadAll("system-eu/option.ini"), original);
    }

    // No "system" folder is created here, which is what makes the write fail.
    void aFailedApplyKeepsTheDialogOpenUntilCancel() {
        TForm1 form(m_fmain.get());
        m_fmain->setEnabled(false);
        form.show();
        {
            vestrel::test::ModalWatcher boxes;
            form.SpeedButton1->click();
            QTRY_COMPARE(boxes.texts.size(), 1);
            QCOMPARE(boxes.texts[0], "Unable to write to " +
                                         QDir(m_dir->path()).filePath("system/option.ini") + ".");
        }
        // After the error the dialog stays open with the main window still disabled, so the user
        // can try again or cancel.
        QVERIFY(form.isVisible());
        QVERIFY(!m_fmain->isEnabled());
        form.SpeedButton2->click();
        QVERIFY(form.isHidden());
        QVERIFY(m_fmain->isEnabled());
    }

    void aWindowSystemCloseActsAsCancel() {
        TForm1 form(m_fmain.get());
        m_fmain->setEnabled(false);
        form.show();
        // A form may refuse the close event and hide itself instead, so either answer is accepted
        // here. What counts is the state checked next.
        QVERIFY(form.close() == false || form.isHidden());
        QVERIFY(form.isHidden());
        QVERIFY(m_fmain->isEnabled());
    }

    void aUtf16FileStaysUtf16WithItsOtherLines() {
        const QString text =
            QStringLiteral("[Video]\r\nGamePlayViewportX=640\r\nName=Ærøskøbing\r\n");
        // The byte order mark of little-endian UTF-16.
        QByteArray utf16("\xFF\xFE", 2);
        // Writes the low byte of each unit first, so the letter U+00C6 becomes the bytes C6 00.
        for (QChar c : text) {
            const char16_t unit = c.unicode();
            utf16.append(static_cast<char>(unit & 0xFF));
            utf16.append(static_cast<char>(unit >> 8));
        }
        // This is the file that Apply rewrites, not the one the dialog reads. The form therefore
        // starts without a selection, and the 640 in the file is replaced by an empty value.
        WriteAll("system/option.ini", utf16);
        TForm1 form(m_fmain.get());
        form.SpeedButton1->click();
        const QByteArray written = ReadAll("system/option.ini");
        QVERIFY(written.startsWith(QByteArray("\xFF\xFE", 2)));
        // Skips the two bytes of the mark; the length is counted in units of 16 bits, hence the
        // division by 2.
        const QString decoded = QString::fromUtf16(
            reinterpret_cast<const char16_t*>(written.constData() + 2), (written.size() - 2) / 2);
        QVERIFY2(decoded.contains("Name=Ærøskøbing\r\n"), qPrintable(decoded));
        QVERIFY2(decoded.contains("GamePlayViewportX=\r\n"), qPrintable(decoded));
        QVERIFY(decoded.contains("[Game]\r\nPartyLooting=0\r\n"));
    }

    // Escape and Return normally reject a QDialog or press its default button. Here neither may
    // hide the form or write the file.
    void applyAndCancelTakeNoFocusAndNoKeys() {
        TForm1 form(m_fmain.get());
        form.show();
        QCOMPARE(form.SpeedButton1->focusPolicy(), Qt::NoFocus);
        QCOMPARE(form.SpeedButton2->focusPolicy(), Qt::NoFocus);
        QTest::keyClick(&form, Qt::Key_Escape);
        QTest::keyClick(&form, Qt::Key_Return);
        QVERIFY(form.isVisible());
        QVERIFY(!QFile::exists("system/option.ini"));
    }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QWidget> m_fmain;
    QString m_saved;
};

QTEST_MAIN(OptionsDialogTest)
#include "options_dialog_test.moc"
