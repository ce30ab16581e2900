// The picture button and the mouse router that tells it when the mouse enters and leaves.
#include "ImgBtn.h"

#include <QApplication>
#include <QHash>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QWindow>

namespace vestrel {

// Qt's own enter and leave events do not fit the button: Qt sends an enter when a widget
// appears under a resting cursor, sends none during a press that began before the enter,
// and sends the leave of a release outside at once rather than at the next move. So one
// application-wide filter watches the mouse events that reach the top-level windows and
// works out the control under the cursor itself. There is one mouse, so one state.
class ImgBtnMouseRouter : public QObject {
public:
    static void Ensure() {
        static QPointer<ImgBtnMouseRouter> router;
        if (router == nullptr && qApp != nullptr) {
            router = new ImgBtnMouseRouter(qApp);
            qApp->installEventFilter(router);
        }
    }

    // The filter sees every object of the process, among them those of Qt WebEngine's parts
    // built without type information, which the sanitizers' dynamic type check cannot verify.
    __attribute__((no_sanitize("vptr"))) bool eventFilter(QObject* watched,
                                                          QEvent* event) override {
        if (!watched->isWindowType()) {
            return false;
        }
        switch (event->type()) {
            case QEvent::MouseMove:
                OnMove(static_cast<QWindow*>(watched), static_cast<QMouseEvent*>(event));
                break;
            case QEvent::MouseButtonPress:
                OnPress(static_cast<QWindow*>(watched), static_cast<QMouseEvent*>(event));
                break;
            case QEvent::MouseButtonRelease:
                if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
                    m_captured = false;
                    m_capture = nullptr;
                }
                break;
            case QEvent::Leave:
                if (!m_captured) {
                    SetControlUnderCursor(nullptr);
                }
                break;
            default:
                break;
        }
        return false;
    }

private:
    explicit ImgBtnMouseRouter(QObject* parent) : QObject(parent) {}

    void OnMove(QWindow* window, QMouseEvent* event) {
        QWidget* under =
            m_captured ? m_capture.data() : WidgetAt(TopOf(window), event->position().toPoint());
        SetControlUnderCursor(qobject_cast<TImgBtn*>(under));
    }

    void OnPress(QWindow* window, QMouseEvent* event) {
        if (event->button() != Qt::LeftButton) {
            return;
        }
        // The capture goes to the control that takes the press: a disabled one passes it on
        // to its nearest enabled ancestor, as Qt does with the event itself.
        QWidget* taker = WidgetAt(TopOf(window), event->position().toPoint());
        while (taker != nullptr && !taker->isEnabled()) {
            taker = taker->isWindow() ? nullptr : taker->parentWidget();
        }
        m_captured = taker != nullptr;
        m_capture = taker;
    }

    // The widget under a window-local point; none off the window, on a cut-out pixel, or
    // over a disabled window.
    static QWidget* WidgetAt(QWidget* top, QPoint pos) {
        if (top == nullptr || !top->isEnabled() || !top->rect().contains(pos)) {
            return nullptr;
        }
        if (!top->mask().isEmpty() && !top->mask().contains(pos)) {
            return nullptr;
        }
        QWidget* child = top->childAt(pos);
        return child != nullptr ? child : top;
    }

    QWidget* TopOf(QWindow* window) {
        QPointer<QWidget>& cached = m_tops[window];
        if (cached == nullptr || cached->windowHandle() != window) {
            cached = nullptr;
            const auto tops = QApplication::topLevelWidgets();
            for (QWidget* top : tops) {
                if (top->windowHandle() == window) {
                    cached = top;
                    break;
                }
            }
        }
        return cached.data();
    }

    void SetControlUnderCursor(TImgBtn* control) {
        if (control == m_current) {
            return;
        }
        QPointer<TImgBtn> previous = m_current;
        m_current = control;
        if (previous != nullptr) {
            previous->CMMouseLeave();
        }
        if (control != nullptr && control == m_current) {
            control->CMMouseEnter();
        }
    }

    QHash<QWindow*, QPointer<QWidget>> m_tops;
    QPointer<TImgBtn> m_current;
    QPointer<QWidget> m_capture;
    bool m_captured = false;
};

namespace {

unsigned KeysOf(const QMouseEvent& event) {
    unsigned keys = 0;
    const Qt::MouseButtons buttons = event.buttons();
    if (buttons & Qt::LeftButton) {
        keys |= kMkLButton;
    }
    if (buttons & Qt::RightButton) {
        keys |= kMkRButton;
    }
    if (buttons & Qt::MiddleButton) {
        keys |= kMkMButton;
    }
    if (event.modifiers() & Qt::ShiftModifier) {
        keys |= kMkShift;
    }
    if (event.modifiers() & Qt::ControlModifier) {
        keys |= kMkControl;
    }
    return keys;
}

TWMMouse MessageOf(unsigned msg, const QMouseEvent& event) {
    const QPoint pos = event.position().toPoint();
    TWMMouse record;
    record.Msg = msg;
    record.Keys = KeysOf(event);
    record.XPos = static_cast<std::int16_t>(pos.x());
    record.YPos = static_cast<std::int16_t>(pos.y());
    return record;
}

}  // namespace

TImgBtn::TImgBtn(QWidget* parent) : QWidget(parent) {
    ImgBtnMouseRouter::Ensure();
    setFocusPolicy(Qt::NoFocus);
}

TImgBtn::~TImgBtn() = default;

void TImgBtn::SetPic(const QPixmap& picture) {
    ShowPicture(picture);
    FPic = picture;
}

void TImgBtn::SetPicUp(const QPixmap& picture) {
    FPicUp = picture;
}

void TImgBtn::SetPicDown(const QPixmap& picture) {
    FPicDown = picture;
}

void TImgBtn::SetPicture(const QPixmap& picture) {
    ShowPicture(picture);
}

void TImgBtn::LoadPictures(const QPixmap& displayed, const QPixmap& pic, const QPixmap& picUp,
                           const QPixmap& picDown) {
    ShowPicture(displayed);
    FPic = pic;
    FPicUp = picUp;
    FPicDown = picDown;
}

QSize TImgBtn::sizeHint() const {
    return m_picture.isNull() ? QSize(0, 0) : m_picture.size();
}

void TImgBtn::ShowPicture(const QPixmap& picture) {
    m_picture = picture;
    update();
}

void TImgBtn::Apply(ButtonFaces::Change change, const TOnMouseEvent& handler, const TWMMouse& msg) {
    if (!change.counts) {
        return;
    }
    if (change.show) {
        ShowPicture(ButtonFaces::PictureOf(*change.show, FPic, FPicUp, FPicDown));
    }
    if (handler) {
        handler(msg);
    }
}

void TImgBtn::CMMouseEnter() {
    TWMMouse msg;
    msg.Msg = kCmMouseEnter;
    Apply(m_faces.MouseEnter(), FOnMouseEnter, msg);
}

void TImgBtn::CMMouseLeave() {
    TWMMouse msg;
    msg.Msg = kCmMouseLeave;
    Apply(m_faces.MouseLeave(), FOnMouseLeave, msg);
}

void TImgBtn::paintEvent(QPaintEvent* /*event*/) {
    if (m_picture.isNull()) {
        return;
    }
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_picture);
}

void TImgBtn::mousePressEvent(QMouseEvent* event) {
    // Every press on an enabled button is its own, whatever the button: none reaches the
    // form underneath.
    event->accept();
    if (event->button() != Qt::LeftButton) {
        return;
    }
    m_clickBegun = true;
    Apply(m_faces.LeftPress(), FOnMouseDown, MessageOf(kWmLButtonDown, *event));
}

void TImgBtn::mouseDoubleClickEvent(QMouseEvent* event) {
    // Qt delivers the second press of a double click here. It begins no click and changes no
    // picture or flag; its release is handled like any other.
    event->accept();
    if (event->button() == Qt::LeftButton) {
        m_clickBegun = false;
    }
}

void TImgBtn::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
}

void TImgBtn::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() != Qt::LeftButton) {
        return;
    }
    const bool click = m_clickBegun && rect().contains(event->position().toPoint());
    m_clickBegun = false;
    const TWMMouse msg = MessageOf(kWmLButtonUp, *event);
    if (click) {
        // A click handler may close the window or hide this button; it must not be used
        // after it is gone.
        QPointer<TImgBtn> self(this);
        emit clicked();
        if (self == nullptr) {
            return;
        }
    }
    Apply(m_faces.LeftRelease(), FOnMouseUp, msg);
}

}  // namespace vestrel
