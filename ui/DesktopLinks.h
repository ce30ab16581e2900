// Which links of the news page the launcher hands to the player's desktop (their web browser or
// mail program). The page comes from the network: a link of any other scheme could make the
// desktop open a local file, start a program registered for a scheme, or mount a share.
#pragma once

#include <QString>
#include <QUrl>

namespace vestrel {

// True for http, https and mailto addresses (the scheme in any letter case).
inline bool OpensOnDesktop(const QUrl& url) {
    if (!url.isValid()) {
        return false;
    }
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
           scheme == QLatin1String("mailto");
}

}  // namespace vestrel
