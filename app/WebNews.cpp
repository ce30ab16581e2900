// The news page's Chromium view: see WebNews.h.
#include "WebNews.h"

#include <QDesktopServices>
#include <QResizeEvent>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace vestrel {

namespace {

// A page for links that ask for a new window: it hands the address to the desktop's browser
// and goes away.
class ExternalLinkPage final : public QWebEnginePage {
public:
    explicit ExternalLinkPage(QObject* parent) : QWebEnginePage(parent) {}

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override {
        QDesktopServices::openUrl(url);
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

WebNewsBrowser::WebNewsBrowser(QWidget* parent)
    : NewsBrowser(parent), m_view(new QWebEngineView(this)) {
    m_view->setPage(new NewsPage(m_view));
    m_view->setContextMenuPolicy(Qt::NoContextMenu);
    // A failed load shows no error page: the news area keeps the window's art instead.
    connect(m_view, &QWebEngineView::loadFinished, this, [this](bool ok) {
        if (ok) {
            emit NavigateComplete();
        }
    });
}

void WebNewsBrowser::Navigate(const QString& url) {
    m_view->load(QUrl::fromUserInput(url));
}

void WebNewsBrowser::resizeEvent(QResizeEvent* event) {
    NewsBrowser::resizeEvent(event);
    m_view->setGeometry(0, 0, event->size().width(), event->size().height());
}

}  // namespace vestrel
