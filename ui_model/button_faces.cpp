// The picture button's state: see button_faces.h.
#include "button_faces.h"

namespace vestrel {

ButtonFaces::Change ButtonFaces::MouseEnter() {
    if (!m_supported) {
        return {};
    }
    m_entered = true;
    return {true, m_down ? Face::kPicDown : Face::kPicUp};
}

ButtonFaces::Change ButtonFaces::MouseLeave() {
    if (!m_supported) {
        return {};
    }
    m_entered = false;
    return {true, Face::kPic};
}

ButtonFaces::Change ButtonFaces::LeftPress() {
    if (!m_supported) {
        return {};
    }
    m_down = true;
    return {true, m_entered ? std::optional(Face::kPicDown) : std::nullopt};
}

ButtonFaces::Change ButtonFaces::LeftRelease() {
    if (!m_supported) {
        return {};
    }
    m_down = false;
    return {true, m_entered ? std::optional(Face::kPicUp) : std::nullopt};
}

}  // namespace vestrel
