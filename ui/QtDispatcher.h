// The UiDispatcher of the real program: calls from the worker are queued to one receiver on
// the UI thread (posted, or blocking until performed), so they run in the order issued,
// between the window's other events.
#pragma once

#include <QLoggingCategory>
#include <QObject>

#include "launcher_view.h"

Q_DECLARE_LOGGING_CATEGORY(lcDispatch)

namespace vestrel {

class QtDispatcher final : public QObject, public UiDispatcher {
    Q_OBJECT
public:
    // The thread that creates the dispatcher is the UI thread.
    explicit QtDispatcher(QObject* parent = nullptr);

    bool OnUiThread() const override;
    void Post(std::function<void()> call) override;
    void Invoke(std::function<void()> call) override;
    void PumpPending() override;
    void PumpUntil(const std::function<bool()>& done) override;
};

}  // namespace vestrel
