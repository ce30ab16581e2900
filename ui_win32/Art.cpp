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
        auto made = std::make_shared<Picture>(Picture::FromResource(name));
        // The art for screens at 200 %, "<NAME>_2X"; a picture without one is stretched.
        const std::wstring twiceName = std::wstring(name) + L"_2X";
        if (FindResourceW(GetModuleHandleW(nullptr), twiceName.c_str(), MAKEINTRESOURCEW(10))) {
            made->SetTwice([twiceName] {
                return std::make_shared<const Picture>(Picture::FromResource(twiceName.c_str()));
            });
        }
        picture = std::move(made);
    }
    return picture;
}

}  // namespace vestrel::art
