// A second start in a game folder asks the launcher already running there to come to the
// front: the running one listens on a local socket named after its folder, the second start
// connects and says so, then ends.
#pragma once

#include <QLocalServer>
#include <QObject>

#include <filesystem>
#include <functional>

namespace vestrel {

// Listens for the requests of later starts in folder while it lives; each calls bringToFront
// on the UI thread.
class FrontRequests final : public QObject {
    Q_OBJECT
public:
    FrontRequests(const std::filesystem::path& folder, std::function<void()> bringToFront,
                  QObject* parent = nullptr);

private:
    void Accept();

    QLocalServer m_server;
    std::function<void()> m_bringToFront;
};

// Asks the launcher running in folder to come to the front; true once the request was
// delivered, false when none listens (yet, or any more).
bool AskRunningLauncherToFront(const std::filesystem::path& folder);

}  // namespace vestrel
