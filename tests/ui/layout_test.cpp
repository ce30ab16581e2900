// Both Qt windows placed as the shared layout says: every control's rectangle of the main
// window and the options dialog against ui_model/layout.h, so that the windows, the Win32 ones
// (tests/ui_win32 checks those the same way) and the art cannot drift apart.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "Frm2.h"
#include "UnitMain.h"
#include "layout.h"
#include "temp_dir.h"

using namespace vestrel;

namespace {

QRect ToQRect(layout::Rect r) {
    return QRect(r.left, r.top, r.width, r.height);
}

struct Placed {
    const char* name;
    QWidget* control;
    layout::Rect rect;
};

}  // namespace

class LayoutTest : public QObject {
    Q_OBJECT

private slots:
    void mainWindowControlsStandWhereTheLayoutSays() {
        test::TempDir game;
        LauncherEnvironment env;
        env.programFolder = game.Path();
        env.executableName = "vestrel";
        TFMain window(std::move(env), {});
        QCOMPARE(window.size(),
                 QSize(layout::kBackgroundSize.width, layout::kBackgroundSize.height));
        const Placed placed[] = {
            {"ImgBtn1", window.ImgBtn1, layout::kImgBtn1Rect},
            {"ImgBtn2", window.ImgBtn2, layout::kImgBtn2Rect},
            {"ImgBtn3", window.ImgBtn3, layout::kImgBtn3Rect},
            {"ImgBtn4", window.ImgBtn4, layout::kImgBtn4Rect},
            {"ImgBtn5", window.ImgBtn5, layout::kImgBtn5Rect},
            {"Gauge1", window.Gauge1, layout::kGauge1Rect},
            {"Gauge2", window.Gauge2, layout::kGauge2Rect},
            {"Label3", window.Label3, layout::kStatusRect},
            {"Label5", window.Label5, layout::kNoticeRect},
            {"Panel1", window.Panel1, layout::kNewsRect},
            {"Panel2", window.Panel2, layout::kNewsHolder},
        };
        for (const Placed& p : placed) {
            QVERIFY2(p.control->geometry() == ToQRect(p.rect), p.name);
        }
        // The captions are sized to their text from their top-left corner.
        QCOMPARE(window.Label1->pos(), QPoint(layout::kLabel1Left, layout::kLabel1Top));
        QCOMPARE(window.Label2->pos(), QPoint(layout::kLabel2Left, layout::kLabel2Top));
    }

    void optionsDialogControlsStandWhereTheLayoutSays() {
        QWidget owner;
        TForm1 form(&owner);
        QCOMPARE(form.size(), QSize(layout::kOptionsBackgroundSize.width,
                                    layout::kOptionsBackgroundSize.height));
        const Placed placed[] = {
            {"ComboBox1", form.ComboBox1, layout::kOptionsComboBox1Rect},
            {"ComboBox2", form.ComboBox2, layout::kOptionsComboBox2Rect},
            {"ComboBox3", form.ComboBox3, layout::kOptionsComboBox3Rect},
            {"ComboBox4", form.ComboBox4, layout::kOptionsComboBox4Rect},
            {"Panel1", form.Panel1, layout::kOptionsPanelRect},
            {"CheckBox1", form.CheckBox1, layout::kOptionsCheckBox1Rect},
            {"CheckBox2", form.CheckBox2, layout::kOptionsCheckBox2Rect},
            {"SpeedButton1", form.SpeedButton1, layout::kOptionsApplyRect},
            {"SpeedButton2", form.SpeedButton2, layout::kOptionsCancelRect},
        };
        for (const Placed& p : placed) {
            QVERIFY2(p.control->geometry() == ToQRect(p.rect), p.name);
        }
        // A label may grow where a stand-in typeface draws wider, away from what it names:
        // the captions before the lists keep their right edge, the boxes' texts their left.
        struct Label {
            const char* name;
            QLabel* label;
            layout::Rect rect;
            bool keepsRight;
        };
        const Label labels[] = {
            {"Label1", form.Label1, layout::kOptionsLabel1Rect, true},
            {"Label2", form.Label2, layout::kOptionsLabel2Rect, true},
            {"Label3", form.Label3, layout::kOptionsLabel3Rect, true},
            {"Label4", form.Label4, layout::kOptionsLabel4Rect, true},
            {"Label5", form.Label5, layout::kOptionsLabel5Rect, false},
            {"Label6", form.Label6, layout::kOptionsLabel6Rect, false},
        };
        for (const Label& l : labels) {
            const QRect shown = l.label->geometry();
            const QRect wanted = ToQRect(l.rect);
            QVERIFY2(shown.top() == wanted.top() && shown.height() == wanted.height(), l.name);
            QVERIFY2(shown.width() >= wanted.width(), l.name);
            QVERIFY2(l.keepsRight ? shown.right() == wanted.right() : shown.left() == wanted.left(),
                     l.name);
        }
    }
};

QTEST_MAIN(LayoutTest)
#include "layout_test.moc"
