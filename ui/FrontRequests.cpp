// Requests to come to the front: see FrontRequests.h.
#include "FrontRequests.h"

#include <QLocalSocket>

#include <unistd.h>

#include "crc.h"
#include "utf16.h"

namespace vestrel {

namespace {

constexpr QByteArrayView kRequest = "front\n";
constexpr int kDeliveryMs = 2000;

// One name per user and folder, in the abstract namespace: no file to leave behind, and a
// launcher killed outright leaves no name taken.
QString ServerName(const std::filesystem::path& folder) {
    std::error_code ignored;
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(folder, ignored);
    const std::string text = Utf8FromPath(canonical.empty() ? folder : canonical);
    const std::uint32_t crc = UpdateCRC32(0, text.data(), text.size());
    return QStringLiteral("vestrel-%1-%2").arg(::getuid()).arg(crc, 8, 16, QLatin1Char('0'));
}

}  // namespace

FrontRequests::FrontRequests(const std::filesystem::path& folder,
                             std::function<void()> bringToFront, QObject* parent)
    : QObject(parent), m_bringToFront(std::move(bringToFront)) {
    m_server.setSocketOptions(QLocalServer::AbstractNamespaceOption);
    connect(&m_server, &QLocalServer::newConnection, this, &FrontRequests::Accept);
    // Without it a later start finds no window to bring forward and ends all the same.
    m_server.listen(ServerName(folder));
}

void FrontRequests::Accept() {
    while (QLocalSocket* client = m_server.nextPendingConnection()) {
        connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
        // The request may be there already, or come later.
        const auto read = [this, client] {
            if (client->readAll().contains(kRequest.toByteArray()) && m_bringToFront) {
                m_bringToFront();
            }
        };
        connect(client, &QLocalSocket::readyRead, this, read);
        if (client->bytesAvailable() > 0) {
            read();
        }
    }
}

bool AskRunningLauncherToFront(const std::filesystem::path& folder) {
    QLocalSocket socket;
    socket.setSocketOptions(QLocalSocket::AbstractNamespaceOption);
    socket.connectToServer(ServerName(folder));
    if (!socket.waitForConnected(kDeliveryMs)) {
        return false;
    }
    socket.write(kRequest.data(), kRequest.size());
    const bool written = socket.waitForBytesWritten(kDeliveryMs);
    socket.disconnectFromServer();
    return written;
}

}  // namespace vestrel
