// The news view module: a Chromium view (Qt WebEngine) for the news page. Links that ask for a
// new window go to the player's own web browser instead of a window of the launcher. See
// NewsViewModule.h for why this is a module of its own.
#include <QDesktopServices>
#include <QOpenGLContext>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <type_traits>

#include "DesktopLinks.h"
#include "NewsViewModule.h"

namespace QtWebEngineCore {
// What Qt WebEngine runs itself when it is loaded before the application object exists: it
// makes the OpenGL context its views share with the widgets. Loaded later, as here, it leaves
// that to its user.
Q_DECL_IMPORT void initialize();
}  // namespace QtWebEngineCore

namespace {

// A page for links that ask for a new window: it hands the address to the desktop's browser
// (only a web or mail address; see DesktopLinks.h) and goes away.
class ExternalLinkPage final : public QWebEnginePage {
public:
    explicit ExternalLinkPage(QObject* parent) : QWebEnginePage(parent) {}

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override {
        if (vestrel::OpensOnDesktop(url)) {
            QDesktopServices::openUrl(url);
        }
        deleteLater();
        return false;
    }
};

class NewsPage final : public QWebEnginePage {
public:
    explicit NewsPage(QObject* parent) : QWebEnginePage(parent) {}

protected:
    QWebEnginePage* createWindow(WebWindowType) override { return new ExternalLinkPage(this); }
};

}  // namespace

extern "C" Q_DECL_EXPORT QWidget* vestrel_news_view_create(QWidget* parent) {
    static_assert(
        std::is_same_v<decltype(&vestrel_news_view_create), vestrel::NewsViewCreateFunction>);
    if (QOpenGLContext::globalShareContext() == nullptr) {
        QtWebEngineCore::initialize();
    }
    // The page starts the browser engine, which takes a while. It is made before the view joins
    // the window, which makes Qt rebuild the window for OpenGL: the engine's start does not
    // lengthen the moment in which the window has no contents.
    auto* page = new NewsPage(nullptr);
    auto* view = new QWebEngineView(parent);
    page->setParent(view);
    view->setPage(page);
    view->setContextMenuPolicy(Qt::NoContextMenu);
    return view;
}
