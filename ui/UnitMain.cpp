// The main window: see UnitMain.h.
#include "UnitMain.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <utility>

#include "Art.h"
#include "ErrorReport.h"
#include "FirstPaint.h"

namespace vestrel {

namespace {

// "Segoe UI" where it is installed, else the closest sans-serif faces of a Linux desktop.
QFont WindowFont(int pixelHeight, bool bold = false) {
    QFont font;
    font.setFamilies({QStringLiteral("Segoe UI"), QStringLiteral("Noto Sans"),
                      QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans"),
                      QStringLiteral("sans-serif")});
    font.setPixelSize(pixelHeight);
    font.setBold(bold);
    return font;
}

QLabel* MakeLabel(QWidget* parent, const QString& text, QColor colour, const QFont& font) {
    auto* label = new SolidLabel(text, parent);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    label->setAttribute(Qt::WA_TranslucentBackground);
    return label;
}

TImgBtn* MakeButton(QWidget* parent, const art::ButtonArt& art) {
    auto* button = new TImgBtn(parent);
    art::LoadButton(*button, art);
    button->SetSupported(true);
    return button;
}

}  // namespace

TFMain::TFMain(LauncherEnvironment env, NewsBrowserFactory browserFactory, QWidget* parent)
    : TShapedForm(parent), m_browserFactory(std::move(browserFactory)) {
    setObjectName(QStringLiteral("FMain"));
    setWindowTitle(QApplication::applicationDisplayName());
    setFixedSize(art::kBackgroundSize);
    setFont(WindowFont(layout::kLabelPixelHeight));
    CreateControls();
    StartEngine(m_dispatcher, std::move(env));
}

TFMain::~TFMain() {
    StopEngine();  // waits for a worker that still talks to the controls
}

void TFMain::CreateControls() {
    m_picture = art::LoadImage(art::kBackground);
    Image1 = new QLabel(this);
    Image1->setGeometry(m_picture.rect());
    Image1->setPixmap(QPixmap::fromImage(m_picture));
    Image1->hide();

    Gauge1 = new TGauge(art::ToQColor(layout::kGauge1Fill), this);
    Gauge1->setGeometry(art::kGauge1Rect);
    Gauge2 = new TGauge(art::ToQColor(layout::kGauge2Fill), this);
    Gauge2->setGeometry(art::kGauge2Rect);

    const QColor captionColour = art::ToQColor(layout::kCaptionColour);
    const QFont labelFont = WindowFont(layout::kLabelPixelHeight);
    Label1 = MakeLabel(this, QString::fromUtf8(layout::kLabel1Text), captionColour, labelFont);
    Label1->move(layout::kLabel1Left, layout::kLabel1Top);
    Label1->adjustSize();
    Label2 = MakeLabel(this, QString::fromUtf8(layout::kLabel2Text), captionColour, labelFont);
    Label2->move(layout::kLabel2Left, layout::kLabel2Top);
    Label2->adjustSize();
    Label3 = MakeLabel(this, QString::fromUtf8(layout::kLoadingText),
                       art::ToQColor(layout::kStatusColour), labelFont);
    Label3->setGeometry(art::kStatusRect);
    Label3->setAlignment(Qt::AlignHCenter | Qt::AlignTop);

    ImgBtn1 = MakeButton(this, art::kImgBtn1);
    ImgBtn1->hide();
    ImgBtn2 = MakeButton(this, art::kImgBtn2);
    ImgBtn3 = MakeButton(this, art::kImgBtn3);
    ImgBtn4 = MakeButton(this, art::kImgBtn4);
    ImgBtn5 = MakeButton(this, art::kImgBtn5);

    Label5 = MakeLabel(this, QString::fromUtf8(layout::kNoticeText),
                       art::ToQColor(layout::kNoticeColour),
                       WindowFont(layout::kNoticePixelHeight, true));
    Label5->setGeometry(art::ToQRect(layout::kNoticeRect));
    Label5->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    Label5->hide();

    Panel1 = new QWidget(this);
    Panel1->setGeometry(art::kNewsRect);
    Panel1->setAutoFillBackground(true);
    QPalette frame = Panel1->palette();
    frame.setColor(QPalette::Window, art::ToQColor(layout::kNewsFrameColour));
    Panel1->setPalette(frame);
    Panel1->hide();
    // The holder is larger than the frame, so the browser's edges and scroll bars stay unseen.
    Panel2 = new QWidget(Panel1);
    Panel2->setGeometry(art::ToQRect(layout::kNewsHolder));

    m_status = WidgetControl(Label3);
    m_start = WidgetControl(ImgBtn1);
    m_check = WidgetControl(ImgBtn2);
    m_notice = WidgetControl(Label5);
    m_newsFrame = WidgetControl(Panel1);
    SetControls({.fileBar = Gauge1,
                 .totalBar = Gauge2,
                 .status = &m_status,
                 .start = &m_start,
                 .check = &m_check,
                 .notice = &m_notice,
                 .newsFrame = &m_newsFrame});

    connect(ImgBtn1, &TImgBtn::clicked, this, [this] { Guarded([this] { ImgBtn1Click(); }); });
    connect(ImgBtn2, &TImgBtn::clicked, this, [this] { Guarded([this] { ImgBtn2Click(); }); });
    connect(ImgBtn3, &TImgBtn::clicked, this, [this] { Guarded([this] { ImgBtn3Click(); }); });
    connect(ImgBtn4, &TImgBtn::clicked, this, [this] { Guarded([this] { ImgBtn4Click(); }); });
    connect(ImgBtn5, &TImgBtn::clicked, this, [this] { Guarded([this] { ImgBtn5Click(); }); });
}

void TFMain::CreateBrowser() {
    if (WebBrowser2 != nullptr || !m_browserFactory) {
        return;
    }
    const std::optional<std::string>& news = BrowserMade();
    WebBrowser2 = m_browserFactory(Panel2);
    if (WebBrowser2 == nullptr) {
        return;
    }
    WebBrowser2->setGeometry(Panel2->rect());
    connect(WebBrowser2, &NewsBrowser::NavigateComplete, this,
            [this] { Guarded([this] { WebBrowser2NavigateComplete2(); }); });
    WebBrowser2->show();
    if (news) {
        WebBrowser2->Navigate(QString::fromStdString(*news));
    }
}

// --- LauncherView and LauncherWindow: what has no control of its own ----------------------

void TFMain::RefreshWindow() {
    update();
    for (auto* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        child->update();
    }
}

void TFMain::SetTaskbarProgress(TaskbarState state, int permille) {
    m_taskbar.Show(state, permille);
}

void TFMain::ShowMessage(const std::string& text) {
    qCInfo(lcMessages).noquote() << "message:" << QString::fromStdString(text);
    // Every message tells of something that went wrong (a download, the archive support, a
    // refused list): a box without an icon looked like a plain notice beside the error report.
    QMessageBox box(QMessageBox::Warning, QApplication::applicationDisplayName(),
                    QString::fromStdString(text), QMessageBox::Ok, this);
    box.exec();
}

void TFMain::ShapeWindow() {
    if (!IsShaped()) {  // usually done at the showing already
        ShapeFormFromPicture(m_picture);
    }
}

// --- MainWindow ---------------------------------------------------------------------------

void TFMain::CloseWindow() {
    close();
}

void TFMain::ShowOptionsDialog() {
    if (m_form1 == nullptr) {
        return;  // the dialog does not exist yet: nothing to show, nothing to disable
    }
    setEnabled(false);
    m_form1->show();
    m_form1->raise();
    m_form1->activateWindow();
}

void TFMain::NavigateBrowser(const std::string& url) {
    if (WebBrowser2 != nullptr) {
        WebBrowser2->Navigate(QString::fromStdString(url));
    }
}

// --- Qt events ----------------------------------------------------------------------------

void TFMain::showEvent(QShowEvent* event) {
    TShapedForm::showEvent(event);
    if (m_shown) {
        return;
    }
    m_shown = true;
    Guarded([this] { FormShow(); });
    // The start-up gives the window its picture and outline once it has passed the archive
    // test; taking them now when it will, the first frame shows the art and not a plain
    // rectangle that the start-up replaces a moment later.
    Guarded([this] {
        if (ArchiveSupport()) {
            ShapeWindow();
        }
    });
    // The start-up follows the first paint (below), whether or not a window manager activates
    // the window. A window that is never painted, say covered on a desktop without
    // compositing, starts it after a while all the same.
    QTimer::singleShot(kStartUpWithoutPaint, this, [this] {
        RunAfterFirstFrame();
        StartUp();
    });
}

void TFMain::paintEvent(QPaintEvent* event) {
    TShapedForm::paintEvent(event);
    if (m_painted) {
        return;
    }
    m_painted = true;
    ReportFirstPaint();
    // Only now the list download, the self-update check and the browser engine, which takes
    // a while to start: the player sees the window first.
    QTimer::singleShot(0, this, [this] { RunAfterFirstFrame(); });
    QTimer::singleShot(0, this, [this] { StartUp(); });
    QTimer::singleShot(0, this, [this] { Guarded([this] { CreateBrowser(); }); });
}

void TFMain::AfterFirstFrame(std::function<void()> work) {
    if (m_firstFrameDone) {
        QTimer::singleShot(0, this, [work = std::move(work)] { Guarded(work); });
        return;
    }
    m_afterFirstFrame.push_back(std::move(work));
}

void TFMain::RunAfterFirstFrame() {
    if (m_firstFrameDone) {
        return;
    }
    m_firstFrameDone = true;
    for (const std::function<void()>& work : std::exchange(m_afterFirstFrame, {})) {
        Guarded(work);
    }
}

void TFMain::StartUp() {
    if (m_shown) {
        Guarded([this] { FormActivate(); });  // the engine starts up once
    }
}

void TFMain::changeEvent(QEvent* event) {
    TShapedForm::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && m_painted) {
        StartUp();
    }
}

void TFMain::closeEvent(QCloseEvent* event) {
    if (Closed()) {
        event->accept();
        return;
    }
    event->ignore();
    Guarded([this] {
        CloseAsked([this] {
            QTimer::singleShot(0, this, [this] {
                close();
                QCoreApplication::quit();
            });
        });
    });
}

}  // namespace vestrel
