// The news page's browser as the main window needs it: load an address, and say when a
// navigation has completed. The program plugs in a Chromium view; tests plug in a stand-in.
#pragma once

#include <QString>
#include <QWidget>
#include <functional>

namespace vestrel {

class NewsBrowser : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    virtual void Navigate(const QString& url) = 0;

signals:
    void NavigateComplete();
};

// Makes the browser inside its holder; called once, after the main window's first paint, so
// the window appears before the browser engine starts.
using NewsBrowserFactory = std::function<NewsBrowser*(QWidget* holder)>;

}  // namespace vestrel
