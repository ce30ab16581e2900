// The news page in a Chromium view (Qt WebEngine). Links that open a new window go to the
// player's own web browser instead of a window of the launcher.
#pragma once

#include "NewsBrowser.h"

class QWebEngineView;

namespace vestrel {

class WebNewsBrowser final : public NewsBrowser {
    Q_OBJECT
public:
    explicit WebNewsBrowser(QWidget* parent);
    void Navigate(const QString& url) override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWebEngineView* m_view;
};

}  // namespace vestrel
