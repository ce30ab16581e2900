// The picture button's state both front ends keep: the picture each mouse event shows, the
// flags it leaves, and that an unsupported button ignores the mouse. Sequences of events as a
// table, each step with what it must show ("-": the picture stays).
#include "button_faces.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vestrel {
namespace {

std::string Shown(ButtonFaces& faces, char event) {
    ButtonFaces::Change change;
    switch (event) {
        case 'e':
            change = faces.MouseEnter();
            break;
        case 'l':
            change = faces.MouseLeave();
            break;
        case 'p':
            change = faces.LeftPress();
            break;
        default:
            change = faces.LeftRelease();
            break;
    }
    if (!change.counts) {
        return "ignored";
    }
    if (!change.show) {
        return "-";
    }
    return ButtonFaces::PictureOf<std::string>(*change.show, "pic", "up", "down");
}

TEST(ButtonFaces, EachEventShowsItsPicture) {
    struct Case {
        const char* name;
        bool supported;
        const char* events;  // e enter, l leave, p press, r release
        std::vector<std::string> shown;
        bool entered;
        bool down;
    };
    const Case cases[] = {
        {"hover", true, "el", {"up", "pic"}, false, false},
        {"a click", true, "epr", {"up", "down", "up"}, true, false},
        {"pressed, dragged off and back",
         true,
         "eplel",
         {"up", "down", "pic", "down", "pic"},
         false,
         true},
        {"pressed off the button, then over it", true, "per", {"-", "down", "up"}, true, false},
        {"released away", true, "eplr", {"up", "down", "pic", "-"}, false, false},
        {"unsupported", false, "eplr", {"ignored", "ignored", "ignored", "ignored"}, false, false},
    };
    for (const Case& c : cases) {
        ButtonFaces faces;
        faces.SetSupported(c.supported);
        std::vector<std::string> shown;
        for (const char* e = c.events; *e != '\0'; ++e) {
            shown.push_back(Shown(faces, *e));
        }
        EXPECT_EQ(shown, c.shown) << c.name;
        EXPECT_EQ(faces.Entered(), c.entered) << c.name;
        EXPECT_EQ(faces.Down(), c.down) << c.name;
    }
}

}  // namespace
}  // namespace vestrel
