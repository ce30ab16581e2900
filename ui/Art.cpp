// Loading the compiled-in pictures.
#include "Art.h"

#include "ImgBtn.h"

// The resources live in a static library, where nothing would pull their registration into
// a program; this reference does, and it has to stand outside any namespace.
static void InitVestrelResources() {
    Q_INIT_RESOURCE(vestrel);
}

namespace vestrel::art {

QImage LoadImage(const char* name) {
    static const bool registered = [] {
        InitVestrelResources();
        return true;
    }();
    (void)registered;
    return QImage(QString::fromLatin1(name));
}

QPixmap LoadPixmap(const char* name) {
    return QPixmap::fromImage(LoadImage(name));
}

void LoadButton(TImgBtn& button, const ButtonArt& art) {
    button.setGeometry(art.rect);
    button.LoadPictures(LoadPixmap(art.picture), LoadPixmap(art.pic), LoadPixmap(art.picUp),
                        LoadPixmap(art.picDown));
}

}  // namespace vestrel::art
