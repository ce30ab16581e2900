// A Qt widget behind the shared window behaviour's ControlHandle: shown or hidden, enabled or
// not, and, for a label, its text.
#pragma once

#include <QLabel>
#include <QWidget>
#include <string>

#include "control_handles.h"

namespace vestrel {

class WidgetControl final : public ControlHandle {
public:
    explicit WidgetControl(QWidget* widget = nullptr) : m_widget(widget) {}

    void SetVisible(bool visible) override { m_widget->setVisible(visible); }
    void SetEnabled(bool enabled) override { m_widget->setEnabled(enabled); }
    void SetText(const std::string& text) override {
        if (auto* label = qobject_cast<QLabel*>(m_widget)) {
            label->setText(QString::fromStdString(text));
        }
    }

private:
    QWidget* m_widget;
};

}  // namespace vestrel
