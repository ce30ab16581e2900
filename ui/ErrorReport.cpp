// The error report: see ErrorReport.h.
#include "ErrorReport.h"

#include <QApplication>
#include <QMessageBox>

#include "error_text.h"

namespace vestrel {

// Turns an error that escapes a handler into a logged message box: Guarded gives
// RunReportingErrors a callback to ShowErrorReport, whose box runs its own event loop and returns
// once the player dismisses it.
Q_LOGGING_CATEGORY(lcMessages, "vestrel.messages", QtWarningMsg)

QString ErrorReportText(const QString& message) {
    // The std::string argument picks the overload from error_text.h, so this is no recursion.
    return QString::fromStdString(ErrorReportText(message.toStdString()));
}

void ShowErrorReport(const std::exception_ptr& error, QWidget* parent) {
    const QString text = QString::fromStdString(ErrorReportTextOf(error));
    qCInfo(lcMessages).noquote() << "error report:" << text;
    QMessageBox box(QMessageBox::Critical, QApplication::applicationDisplayName(), text,
                    QMessageBox::Ok, parent);
    box.exec();
}

bool Guarded(const std::function<void()>& handler, QWidget* parent) {
    return RunReportingErrors(
        handler, [parent](const std::exception_ptr& error) { ShowErrorReport(error, parent); });
}

}  // namespace vestrel
