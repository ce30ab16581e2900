// The error report: whatever error escapes a handler is shown in a critical message box
// captioned with the application title, and the program goes on. Every Qt handler of the
// windows runs inside Guarded, so no exception ever crosses Qt's event loop.
#pragma once

#include <QLoggingCategory>
#include <QString>
#include <exception>
#include <functional>

class QWidget;

namespace vestrel {

// Every message box's text, logged as it opens ("vestrel.messages", off by default): lets
// whoever debugs, and the whole-program test, see what the player was told.
Q_DECLARE_LOGGING_CATEGORY(lcMessages)

// The text as the report shows it: a full stop added where it lacks one.
QString ErrorReportText(const QString& message);

// Shows the report for the error now being handled (call inside a catch block).
void ShowErrorReport(const std::exception_ptr& error, QWidget* parent = nullptr);

// Runs the handler; an error it raises goes to the report. Returns false when it raised.
bool Guarded(const std::function<void()>& handler, QWidget* parent = nullptr);

}  // namespace vestrel
