// The bar over a GaugeModel: see control_handles.h.
#include "control_handles.h"

namespace vestrel {

void ModelBar::SetMaximum(int maximum) {
    if (m_model.SetMaximum(maximum)) {
        Redraw();
    }
}

void ModelBar::SetPosition(int position) {
    if (m_model.SetPosition(position)) {
        Redraw();
    }
}

void ModelBar::AddToPosition(int delta) {
    if (m_model.AddToPosition(delta)) {
        Redraw();
    }
}

}  // namespace vestrel
