// The error report: see ErrorReport.h.
#include "ErrorReport.h"

#include <QApplication>
#include <QMessageBox>

namespace vestrel {

// The QtWarningMsg threshold keeps info messages off, so the report's line appears only once
// logging rules enable this category.
Q_LOGGING_CATEGORY(lcMessages, "vestrel.messages", QtWarningMsg)

QString ErrorReportText(const QString& message) {
    // "Disk full" becomes "Disk full."; an empty message stays empty.
    if (message.isEmpty() || message.endsWith(QLatin1Char('.'))) {
        return message;
    }
    return message + QLatin1Char('.');
}

void ShowErrorReport(const std::exception_ptr& error, QWidget* parent) {
    QString text;
    try {
        // Rethrowing recovers the error's type from the pointer, which must not be null.
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        text = QString::fromUtf8(e.what());
    } catch (...) {
        text = QStringLiteral("Unknown error");
    }
    // Logged before exec(), which blocks until the player closes the box.
    qCInfo(lcMessages).noquote() << "error report:" << ErrorReportText(text);
    QMessageBox box(QMessageBox::Critical, QApplication::applicationDisplayName(),
                    ErrorReportText(text), QMessageBox::Ok, parent);
    box.exec();
}

bool Guarded(const std::function<void()>& handler, QWidget* parent) {
    try {
        handler();
        return true;
    } catch (...) {
        // Guarded returns false only after the box is closed.
        ShowErrorReport(std::current_exception(), parent);
        return false;
    }
}

}  // namespace vestrel
