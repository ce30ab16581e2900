// Loading the compiled-in pictures.
#include "Art.h"

#include "ImgBtn.h"

// The resources live in a static library, where nothing would pull their registration into
// a program; this reference does, and it has to stand outside any namespace.
static void InitVestrelResources() {
    Q_INIT_RESOURCE(vestrel);
}

namespace vestrel::art {

namespace {

void RegisterResources() {
    static const bool registered = [] {
        InitVestrelResources();
        return true;
    }();
    (void)registered;
}

}  // namespace

QImage LoadImage(const char* name) {
    RegisterResources();
    return QImage(QString::fromLatin1(name));
}

QIcon ProgramIcon() {
    RegisterResources();
    QIcon icon;
    for (const IconArt& art : kIcons) {
        // With its size given, a picture is read only when a size near it is asked for.
        icon.addFile(QString::fromLatin1(art.name), QSize(art.size, art.size));
    }
    return icon;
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
