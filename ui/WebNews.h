// The news page in a Chromium view, from the news view module (NewsViewModule.h), which is
// loaded when the first WebNewsBrowser is made: after the main window's first paint. Without
// the module (Qt WebEngine missing or broken) the browser stays empty and the news area keeps
// the window's art.
#pragma once

#include <QPointer>

#include "NewsBrowser.h"

namespace vestrel {

class WebNewsBrowser final : public NewsBrowser {
    Q_OBJECT
public:
    explicit WebNewsBrowser(QWidget* parent);
    void Navigate(const QString& url) override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private slots:
    void OnLoadFinished(bool ok);

private:
    QPointer<QWidget> m_view;
};

}  // namespace vestrel
