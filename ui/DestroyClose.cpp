// A destroyed main window to a window close: see DestroyClose.h.
#include "DestroyClose.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QLoggingCategory>
#include <QTimer>
#include <QWidget>
#include <cstdint>

#include "SignalClose.h"

Q_LOGGING_CATEGORY(lcClose, "vestrel.close", QtWarningMsg)

namespace vestrel {

namespace {

// The X protocol's destroy notification as the xcb connection hands it over, declared here so
// that the program needs no X headers.
struct DestroyNotifyEvent {
    std::uint8_t responseType;
    std::uint8_t pad;
    std::uint16_t sequence;
    std::uint32_t event;
    std::uint32_t window;
};
constexpr std::uint8_t kDestroyNotify = 17;

class DestroyWatch final : public QObject, public QAbstractNativeEventFilter {
public:
    explicit DestroyWatch(QWidget& window) : QObject(&window), m_window(window) {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~DestroyWatch() override { QCoreApplication::instance()->removeNativeEventFilter(this); }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (eventType != "xcb_generic_event_t") {
            return false;
        }
        // Only the server's own notification counts (a sent copy has the high bit set): no
        // other client can close the launcher by claiming its window is gone.
        const auto* event = static_cast<const DestroyNotifyEvent*>(message);
        if (event->responseType != kDestroyNotify) {
            return false;
        }
        // The window of the moment: one Qt replaced with a new one is not ours any more, and
        // internalWinId() creates nothing.
        const WId own = m_window.internalWinId();
        if (own == 0 || event->window != own) {
            return false;
        }
        qCInfo(lcClose) << "another program destroyed the window: closing";
        // The close pumps events while the engine stops; not inside this event's delivery.
        QTimer::singleShot(0, &m_window, [this] { CloseDismissingMessages(m_window); });
        return false;
    }

private:
    QWidget& m_window;
};

}  // namespace

void CloseWhenDestroyedByOthers(QWidget& window) {
    new DestroyWatch(window);  // a child of the window
}

}  // namespace vestrel
