// The run's progress on a Linux taskbar: see LauncherEntry.h.
#include "LauncherEntry.h"

#include <algorithm>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QFileInfo>
#include <QVariantMap>

namespace vestrel {

namespace {

constexpr const char* kObjectPath = "/com/canonical/unity/launcherentry/vestrel";
constexpr const char* kInterface = "com.canonical.Unity.LauncherEntry";

}  // namespace

bool LauncherEntry::Connected() {
    if (m_bus == Bus::kUnknown) {
        // Only a bus the session names: libdbus would otherwise start one of its own for an X
        // display ("autolaunch"), a daemon left behind for a taskbar that is not there.
        const QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        const bool named =
            !address.isEmpty() || (!runtime.isEmpty() && QFileInfo::exists(runtime + "/bus"));
        m_bus =
            named && QDBusConnection::sessionBus().isConnected() ? Bus::kConnected : Bus::kAbsent;
    }
    return m_bus == Bus::kConnected;
}

void LauncherEntry::Show(TaskbarState state, int permille) {
    permille = state == TaskbarState::kNone ? 0 : std::clamp(permille, 0, 1000);
    if ((state == m_state && permille == m_permille) || !Connected()) {
        return;
    }
    m_state = state;
    m_permille = permille;
    QDBusMessage signal = QDBusMessage::createSignal(kObjectPath, kInterface, "Update");
    QVariantMap properties;
    properties.insert("progress", permille / 1000.0);
    properties.insert("progress-visible", state != TaskbarState::kNone);
    // The entry has no error colour: a run that left files out of date asks for attention.
    properties.insert("urgent", state == TaskbarState::kError);
    signal << QString::fromLatin1(kDesktopEntryUri) << properties;
    QDBusConnection::sessionBus().send(signal);
}

}  // namespace vestrel
