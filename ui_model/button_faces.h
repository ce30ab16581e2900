// The picture button's state, the same in every front end: whether the mouse is over the
// button and whether the left button, pressed on it, is held, and which of its three pictures
// it shows after each mouse event. A front end's button keeps one and shows what it answers.
#pragma once

#include <optional>

namespace vestrel {

class ButtonFaces {
public:
    // Pic while the mouse is away, PicUp while it is over the button, PicDown while the left
    // button pressed on it is held with the mouse over it.
    enum class Face { kPic, kPicUp, kPicDown };

    // What a mouse event does: whether it counts (the button's handlers are told of it) and
    // the picture to show now, if it changes.
    struct Change {
        bool counts = false;
        std::optional<Face> show;
    };

    // Off: the mouse changes no state and no picture, and no event counts.
    bool Supported() const { return m_supported; }
    void SetSupported(bool supported) { m_supported = supported; }
    bool Entered() const { return m_entered; }
    bool Down() const { return m_down; }

    // The face's picture among the button's three, in the front end's picture type.
    template <class Picture>
    static const Picture& PictureOf(Face face, const Picture& pic, const Picture& picUp,
                                    const Picture& picDown) {
        return face == Face::kPicDown ? picDown : face == Face::kPicUp ? picUp : pic;
    }

    Change MouseEnter();
    Change MouseLeave();
    Change LeftPress();
    Change LeftRelease();

private:
    bool m_supported = true;
    bool m_entered = false;
    bool m_down = false;
};

}  // namespace vestrel
