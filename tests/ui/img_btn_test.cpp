// The picture button driven by real mouse events on a real window: which picture it shows,
// its flags, the events it fires and the clicks, for every transition of its states.
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "Art.h"
#include "ImgBtn.h"
#include "ShapedForm.h"

using namespace vestrel;

namespace {

// The button lies at (50, 50, 40, 40) on a 200 x 200 form.
constexpr QPoint kIn(70, 70);
// A second point on the button, so that a step from kIn to kIn2 is a real move that stays inside
// it. Seen from the button it is (5, 10).
constexpr QPoint kIn2(55, 60);
// Off the button but still on the form, so a press here belongs to the form and starts a drag.
// Relative to the button it is (100, 100).
constexpr QPoint kOut(150, 150);
// Differs from kOut, so that after a release at kOut there is still a real move to make outside
// the button.
constexpr QPoint kOut2(160, 20);

// The values up to RightRelease become mouse events sent to the window. LeaveWindow sends a single
// event, and the values after it change the button or the form directly. Bench::Run holds the one
// place that gives each value its meaning, so a new value needs a case there.
enum class Do {
    Move,
    Press,
    Release,
    DoubleClick,
    RightPress,
    RightRelease,
    LeaveWindow,
    Unsupport,
    WritePicUp,
    WritePic,
    Disable,
    DisableForm,
    Hide,
    Show,
};

// One action of a case. The point is in form coordinates and matters only to the mouse steps; the
// others ignore it, which is why the table leaves it out for them.
struct Step {
    Do what;
    QPoint at{};
};

// A script and the state expected after its last step. The picture and the flags are compared only
// at the end, while the event text covers the whole run, so an event that fires too early or twice
// shows up there.
struct Case {
    const char* name;
    std::vector<Step> steps;
    const char* shown;  // name of the picture on screen afterwards
    bool entered;
    bool down;
    const char* events;  // what fired, in order; "click:<picture shown at the click>"
    // True when the form was dragging after at least one of the steps, even if the drag has ended
    // by the last one.
    bool formDrags = false;
};

// The picture has the size of the button and one colour throughout, so a single pixel is enough to
// tell which picture it is.
QPixmap Solid(QColor colour) {
    QPixmap pixmap(40, 40);
    pixmap.fill(colour);
    return pixmap;
}

// These constants are colours and not pictures because a QPixmap needs the application object,
// which exists only once main runs. Each colour must stay different from the others, or NameOf
// could not tell the pictures apart. kStored differs from kPic, so a button that was never entered
// can be told from one that was entered and left.
const QColor kStored(90, 90, 90);
const QColor kPic(200, 0, 0);
const QColor kPicUp(0, 200, 0);
const QColor kPicDown(0, 0, 200);
// The two replacement colours are written in the middle of a case by WritePicUp and WritePic. A
// result of "up" after WritePicUp therefore means that the old hover picture is still shown, and
// "up2" that the new one has been taken.
const QColor kPicUp2(0, 120, 120);
const QColor kPic2(120, 0, 120);

// Turns a picture back into the word used in the table by reading its top-left pixel. A colour
// that is none of the six gives "?", so a wrong picture fails the comparison with a readable text.
std::string NameOf(const QPixmap& pixmap) {
    const QColor c = pixmap.toImage().pixelColor(0, 0);
    if (c == kStored)
        return "stored";
    if (c == kPic)
        return "pic";
    if (c == kPicUp)
        return "up";
    if (c == kPicDown)
        return "down";
    if (c == kPicUp2)
        return "up2";
    if (c == kPic2)
        return "pic2";
    return "?";
}

// A form with one button whose events are written into a log.
class Bench {
public:
    // Builds the form, loads the pictures and attaches the log before the window is shown, so
    // nothing the button reports from then on is missed. The handlers capture this, so a Bench
    // must stay where it was built.
    Bench() {
        m_form.resize(200, 200);
        m_form.move(100, 100);
        // The form is the parent and deletes the button; m_button is only a way to reach it.
        m_button = new TImgBtn(&m_form);
        m_button->setGeometry(50, 50, 40, 40);
        // The first picture is the one on screen until the state first changes. The other three
        // are the normal, hover and pressed pictures, in that order.
        m_button->LoadPictures(Solid(kStored), Solid(kPic), Solid(kPicUp), Solid(kPicDown));
        // Each handler adds a word and a space, so the log of a hover and a leave reads "enter
        // leave ", with the trailing space that the table also carries.
        m_button->SetOnMouseEnter([this](TWMMouse) { m_log += "enter "; });
        m_button->SetOnMouseLeave([this](TWMMouse) { m_log += "leave "; });
        m_button->SetOnMouseDown([this](TWMMouse) { m_log += "down "; });
        m_button->SetOnMouseUp([this](TWMMouse) { m_log += "up "; });
        // The picture is read at the moment of the click and not afterwards. That is how
        // "click:down up " proves that the pressed picture is still showing when the click fires,
        // and that the up event follows it.
        QObject::connect(m_button, &TImgBtn::clicked,
                         [this] { m_log += "click:" + NameOf(m_button->Picture()) + " "; });
        m_form.show();
    }

    // Qt tracks the pressed buttons and the widget under the cursor for the whole application, not
    // per window. What one case leaves behind would therefore reach the next one, so the state is
    // undone here while the form still exists.
    ~Bench() {
        // Leave no button held and no control under the cursor for the next case.
        if (m_held) {
            // Released off the button, so that the clean-up does not count as a click on it.
            QTest::mouseRelease(Window(), Qt::LeftButton, {}, kOut);
        }
        // A disabled form takes no mouse input, so it is enabled again before the last move.
        m_form.setEnabled(true);
        QTest::mouseMove(Window(), kOut2);
        LeaveWindow();
    }

    // Waits for the window to appear on screen and gives false on a timeout. Mouse events should
    // be sent only after this has returned true.
    bool Exposed() { return QTest::qWaitForWindowExposed(&m_form); }
    // Events go to the native window and not to the button, so Qt's own delivery decides which
    // widget gets them. The cases with a hidden or disabled button depend on that. The handle
    // exists because the constructor has already shown the form.
    QWindow* Window() { return m_form.windowHandle(); }

    // A simulated move cannot take the cursor out of the window, so the leave event is sent by
    // hand. sendEvent delivers it before returning, which allows an event on the stack.
    void LeaveWindow() {
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(Window(), &leave);
    }

    // Carries out one step. The mouse steps act through the window, and m_held follows the left
    // button so that the destructor knows whether a release is still due.
    void Run(const Step& step) {
        // A release comes where the cursor is: after a drag moved the form, that is the
        // grabbed point again.
        const QPoint at = m_form.Draging ? QPoint(m_form.X0, m_form.Y0) : step.at;
        // Only the two releases use the corrected point; every other mouse step uses the point
        // from the table.
        switch (step.what) {
            case Do::Move:
                QTest::mouseMove(Window(), step.at);
                break;
            case Do::Press:
                QTest::mousePress(Window(), Qt::LeftButton, {}, step.at);
                m_held = true;
                break;
            case Do::Release:
                QTest::mouseRelease(Window(), Qt::LeftButton, {}, at);
                m_held = false;
                break;
            // QTest sends press, release, press and release here, so the left button ends up and
            // m_held stays as it was. The table expects one down and one click but two ups from
            // it.
            case Do::DoubleClick:
                QTest::mouseDClick(Window(), Qt::LeftButton, {}, step.at);
                break;
            // m_held is left alone because the destructor releases only the left button. A case
            // that presses the right one must release it itself, as both cases in the table do.
            case Do::RightPress:
                QTest::mousePress(Window(), Qt::RightButton, {}, step.at);
                break;
            case Do::RightRelease:
                QTest::mouseRelease(Window(), Qt::RightButton, {}, at);
                break;
            case Do::LeaveWindow:
                LeaveWindow();
                break;
            case Do::Unsupport:
                m_button->SetSupported(false);
                break;
            case Do::WritePicUp:
                m_button->SetPicUp(Solid(kPicUp2));
                break;
            case Do::WritePic:
                m_button->SetPic(Solid(kPic2));
                break;
            case Do::Disable:
                m_button->setEnabled(false);
                break;
            case Do::DisableForm:
                m_form.setEnabled(false);
                break;
            case Do::Hide:
                m_button->hide();
                break;
            case Do::Show:
                m_button->show();
                break;
        }
    }

    // The members are public so that the tests can read the button, the log and the drag state
    // directly.
    TShapedForm m_form;
    TImgBtn* m_button;
    std::string m_log;
    // True between a left press and its release, wherever on the form the press happened.
    bool m_held = false;
};

using S = Step;

// clang-format off
const std::vector<Case> kCases = {
    {"a fresh button shows its stored picture", {},
     "stored", false, false, ""},
    {"idle, enter: hover",
     {{Do::Move, kOut}, {Do::Move, kIn}},
     "up", true, false, "enter "},
    {"moves inside change nothing",
     {{Do::Move, kIn}, {Do::Move, kIn2}, {Do::Move, kIn}},
     "up", true, false, "enter "},
    {"hover, leave: idle",
     {{Do::Move, kIn}, {Do::Move, kOut}},
     "pic", false, false, "enter leave "},
    {"hover, press: pressed",
     {{Do::Move, kIn}, {Do::Press, kIn}},
     "down", true, true, "enter down "},
    {"click: the click fires before the hover picture and before the up event",
     {{Do::Move, kIn}, {Do::Press, kIn}, {Do::Release, kIn2}},
     "up", true, false, "enter down click:down up "},
    {"pressed, moving off: no leave while the button holds the mouse",
     {{Do::Move, kIn}, {Do::Press, kIn}, {Do::Move, kOut}, {Do::Move, kOut2}},
     "down", true, true, "enter down "},
    {"pressed, off and back, released on it: one click",
     {{Do::Move, kIn}, {Do::Press, kIn}, {Do::Move, kOut}, {Do::Move, kIn2},
      {Do::Release, kIn2}},
     "up", true, false, "enter down click:down up "},
    {"released outside: hover picture, no click",
     {{Do::Move, kIn}, {Do::Press, kIn}, {Do::Move, kOut}, {Do::Release, kOut}},
     "up", true, false, "enter down up "},
    {"released outside: the next move delivers the leave",
     {{Do::Move, kIn}, {Do::Press, kIn}, {Do::Move, kOut}, {Do::Release, kOut},
      {Do::Move, kOut2}},
     "pic", false, false, "enter down up leave "},
    {"press before the enter: no picture change",
     {{Do::Hide}, {Do::Move, kIn}, {Do::Show}, {Do::Press, kIn}},
     "stored", false, true, "down "},
    {"press before the enter: the first move enters, pressed picture",
     {{Do::Hide}, {Do::Move, kIn}, {Do::Show}, {Do::Press, kIn}, {Do::Move, kIn2}},
     "down", true, true, "down enter "},
    {"press before the enter, released on it: a click",
     {{Do::Hide}, {Do::Move, kIn}, {Do::Show}, {Do::Press, kIn}, {Do::Move, kIn2},
      {Do::Release, kIn2}},
     "up", true, false, "down enter click:down up "},
    {"press before the enter, released without a move: idle, no picture, a click",
     {{Do::Hide}, {Do::Move, kIn}, {Do::Show}, {Do::Press, kIn}, {Do::Release, kIn}},
     "stored", false, false, "down click:stored up "},
    {"release while idle changes nothing",
     {{Do::Press, kOut}, {Do::Move, kIn}, {Do::Release, kIn}},
     "stored", false, false, "", true},
    {"double click: pressed picture and click for the first press only",
     {{Do::Move, kIn}, {Do::DoubleClick, kIn}},
     "up", true, false, "enter down click:down up up "},
    {"unsupported: no pictures, flags or events, clicks remain",
     {{Do::Unsupport}, {Do::Move, kIn}, {Do::Press, kIn}, {Do::Release, kIn},
      {Do::Move, kOut}},
     "stored", false, false, "click:stored "},
    {"turned off while hovering: the hover picture stays after the leave",
     {{Do::Move, kIn}, {Do::Unsupport}, {Do::Move, kOut}},
     "up", true, false, "enter "},
    {"PicUp written while hovering: the old one stays on screen",
     {{Do::Move, kIn}, {Do::WritePicUp}},
     "up", true, false, "enter "},
    {"PicUp written while hovering: shown at the next hover",
     {{Do::Move, kIn}, {Do::WritePicUp}, {Do::Move, kOut}, {Do::Move, kIn}},
     "up2", true, false, "enter leave enter "},
    {"PicUp written while hovering: shown after a click",
     {{Do::Move, kIn}, {Do::WritePicUp}, {Do::Press, kIn}, {Do::Release, kIn}},
     "up2", true, false, "enter down click:down up "},
    {"Pic written: shown at once whatever the state",
     {{Do::Move, kIn}, {Do::WritePic}},
     "pic2", true, false, "enter "},
    {"disabled: still swaps to the hover picture",
     {{Do::Disable}, {Do::Move, kIn}},
     "up", true, false, "enter "},
    {"disabled: and back to the normal one",
     {{Do::Disable}, {Do::Move, kIn}, {Do::Move, kOut}},
     "pic", false, false, "enter leave "},
    {"disabled: a press goes to the form and drags it",
     {{Do::Disable}, {Do::Move, kIn}, {Do::Press, kIn}},
     "up", true, false, "enter ", true},
    {"disabled: the release of that drag does not click",
     {{Do::Disable}, {Do::Move, kIn}, {Do::Press, kIn}, {Do::Release, kIn}},
     "up", true, false, "enter ", true},
    {"hidden: the button never counts as under the cursor",
     {{Do::Hide}, {Do::Move, kOut}, {Do::Move, kIn}},
     "stored", false, false, ""},
    {"hidden while hovered: the next move leaves it",
     {{Do::Move, kIn}, {Do::Hide}, {Do::Move, kIn2}},
     "pic", false, false, "enter leave "},
    {"hidden: a press drags the form",
     {{Do::Hide}, {Do::Move, kIn}, {Do::Press, kIn}},
     "stored", false, false, "", true},
    {"the cursor leaving the window is a leave",
     {{Do::Move, kIn}, {Do::LeaveWindow}},
     "pic", false, false, "enter leave "},
    {"leaving the window while pressed is not",
     {{Do::Move, kIn}, {Do::Press, kIn}, {Do::LeaveWindow}},
     "down", true, true, "enter down "},
    {"a disabled window has no control under the cursor",
     {{Do::Move, kIn}, {Do::DisableForm}, {Do::Move, kIn2}},
     "pic", false, false, "enter leave "},
    {"a press on the form holds the mouse: no enter while it drags",
     {{Do::Move, kOut}, {Do::Press, kOut}, {Do::Move, kIn}},
     "stored", false, false, "", true},
    {"right button on the button: neither pressed nor dragging",
     {{Do::Move, kIn}, {Do::RightPress, kIn}, {Do::RightRelease, kIn}},
     "up", true, false, "enter "},
    {"right button held: no capture, the leave arrives",
     {{Do::Move, kIn}, {Do::RightPress, kIn}, {Do::Move, kOut}, {Do::RightRelease, kOut}},
     "pic", false, false, "enter leave "},
};
// clang-format on

}  // namespace

// Transitions runs once for each entry of kCases, with a new Bench each time. The other three
// tests check what the table cannot express: the contents of the messages, the copies made when
// pictures are written, and the real artwork.
class ImgBtnTest : public QObject {
    Q_OBJECT

private slots:
    void Transitions_data();
    void Transitions();
    void MessageRecords();
    void WritingPictures();
    void LoadedFromArt();
};

// QTest calls this before Transitions because of the _data suffix. A row carries only the index of
// its case, so Case need not be known to Qt's meta-type system, and the name of the case becomes
// the name of the row in the output.
void ImgBtnTest::Transitions_data() {
    QTest::addColumn<int>("index");
    for (size_t i = 0; i < kCases.size(); ++i) {
        QTest::newRow(kCases[i].name) << static_cast<int>(i);
    }
}

// Plays the steps of one case and then compares the five results. In the plain click case, for
// example, the move logs "enter ", the press "down ", and the release "click:down up ", which
// leaves the hover picture with entered true and down false.
void ImgBtnTest::Transitions() {
    QFETCH(int, index);
    const Case& c = kCases[static_cast<size_t>(index)];
    Bench bench;
    QVERIFY(bench.Exposed());
    bool dragged = false;
    for (const Step& step : c.steps) {
        bench.Run(step);
        // Collected after each step, since a later release may end the drag before the comparisons
        // below.
        dragged = dragged || bench.m_form.Draging;
    }
    QCOMPARE(NameOf(bench.m_button->Picture()), std::string(c.shown));
    QCOMPARE(bench.m_button->Entered(), c.entered);
    QCOMPARE(bench.m_button->Down(), c.down);
    // Both sides must have the same type for QCOMPARE, and as strings they are compared by content
    // and not by address.
    QCOMPARE(bench.m_log, std::string(c.events));
    QCOMPARE(dragged, c.formDrags);
}

// Checks the records passed to the handlers. One gesture, a press inside and a release outside,
// yields exactly four of them: enter, down, up and leave.
void ImgBtnTest::MessageRecords() {
    Bench bench;
    QVERIFY(bench.Exposed());
    std::vector<TWMMouse> seen;
    const auto record = [&seen](TWMMouse msg) { seen.push_back(msg); };
    // Setting a handler replaces the one from Bench, so these four events go into the vector and
    // no longer into the log.
    bench.m_button->SetOnMouseEnter(record);
    bench.m_button->SetOnMouseDown(record);
    bench.m_button->SetOnMouseUp(record);
    bench.m_button->SetOnMouseLeave(record);
    QTest::mouseMove(bench.Window(), kIn);
    // Shift is given for the press only, so the flags must show it here and must be empty again at
    // the release. The point (70, 70) less the button's corner (50, 50) gives the expected (20,
    // 20).
    QTest::mousePress(bench.Window(), Qt::LeftButton, Qt::ShiftModifier, kIn);
    // The button still holds the mouse, so it receives this release although the point is outside:
    // (150, 150) less (50, 50) is (100, 100).
    QTest::mouseRelease(bench.Window(), Qt::LeftButton, {}, kOut);
    // The leave was held back during the press, and this first move after the release delivers it.
    QTest::mouseMove(bench.Window(), kOut2);
    // Checked first, so that the indexes below are within the vector.
    QCOMPARE(seen.size(), size_t{4});
    QCOMPARE(seen[0].Msg, kCmMouseEnter);
    QCOMPARE(seen[1].Msg, kWmLButtonDown);
    QCOMPARE(seen[1].Keys, kMkLButton | kMkShift);
    // Positions are relative to the button, also outside it.
    QCOMPARE(seen[1].XPos, 20);
    QCOMPARE(seen[1].YPos, 20);
    QCOMPARE(seen[2].Msg, kWmLButtonUp);
    // The left button is already up when the release is reported, so not even its own flag is set.
    QCOMPARE(seen[2].Keys, 0u);
    QCOMPARE(seen[2].XPos, 100);
    QCOMPARE(seen[2].YPos, 100);
    QCOMPARE(seen[3].Msg, kCmMouseLeave);
}

void ImgBtnTest::WritingPictures() {
    // Writing keeps copies: later changes to the caller's picture do not reach the button.
    TImgBtn button;
    // Kept in a variable so that it can be changed after the button has received it.
    QPixmap mine = Solid(kPic);
    button.SetPic(mine);
    button.SetPicUp(Solid(kPicUp));
    button.SetPicDown(Solid(kPicDown));
    // Overwrites the caller's picture; the button must go on giving "pic" and not "pic2".
    mine.fill(kPic2);
    QCOMPARE(NameOf(button.Pic()), std::string("pic"));
    // SetPic also changes the picture on screen, while the two calls after it changed only what
    // later states will show.
    QCOMPARE(NameOf(button.Picture()), std::string("pic"));
    QCOMPARE(NameOf(button.PicUp()), std::string("up"));
    QCOMPARE(NameOf(button.PicDown()), std::string("down"));
    QVERIFY(button.Supported());
    QVERIFY(!button.Entered());
    QVERIFY(!button.Down());
    // The picture is drawn at the top-left corner at its own size.
    button.resize(60, 60);
    // grab renders the widget into a picture without a window on screen.
    const QImage drawn = button.grab().toImage();
    // This is the last pixel of a 40 x 40 picture placed at (0, 0), inside the larger 60 x 60
    // button.
    QCOMPARE(drawn.pixelColor(39, 39), kPic);
}

// Goes through every button in the artwork table and checks that its pictures all have exactly the
// size of the button's rectangle, so none is cut off or leaves a gap.
void ImgBtnTest::LoadedFromArt() {
    for (const art::ButtonArt* a : art::kButtons) {
        TImgBtn button;
        art::LoadButton(button, *a);
        QCOMPARE(button.geometry(), a->rect);
        for (const QPixmap* p :
             {&button.Pic(), &button.PicUp(), &button.PicDown(), &button.Picture()}) {
            QCOMPARE(p->size(), a->rect.size());
        }
        // Compared pixel by pixel: a button freshly loaded from the artwork already shows its
        // normal picture.
        QCOMPARE(button.Picture().toImage(), button.Pic().toImage());
    }
}

QTEST_MAIN(ImgBtnTest)
#include "img_btn_test.moc"
