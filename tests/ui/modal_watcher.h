// Dismisses the modal message boxes a test provokes (error reports, messages) and remembers
// their captions and texts, so a test can run handlers that open them without blocking.
#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QStringList>
#include <QTimer>

namespace vestrel::test {

class ModalWatcher {
public:
    ModalWatcher() {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                titles << box->windowTitle();
                texts << box->text();
                icons << box->icon();
                box->done(QMessageBox::Ok);
            }
        });
        m_timer.start(5);
    }

    QStringList titles;
    QStringList texts;
    QList<QMessageBox::Icon> icons;

private:
    QTimer m_timer;
};

}  // namespace vestrel::test
