// Loading the pictures: see Art.h.
#include "Art.h"

#include <map>
#include <string>

namespace vestrel::art {

SharedPicture LoadPicture(const wchar_t* name) {
    // UI thread only, like everything that paints.
    static std::map<std::wstring, SharedPicture> decoded;
    SharedPicture& picture = decoded[name];
    if (picture == nullptr) {
        picture = std::make_shared<const Picture>(Picture::FromResource(name));
    }
    return picture;
}

}  // namespace vestrel::art
