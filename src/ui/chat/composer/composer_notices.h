#pragma once
// The toasts the composer's sending and staging both show for a media-only channel.

#include <QString>

namespace tarvex::composer_notices {

inline const QString kMediaOnlyFile =
    QStringLiteral("This is a media-only channel. Only images, GIFs, and videos can be posted");
inline const QString kMediaOnlyVoice =
    QStringLiteral("This is a media-only channel. Voice messages can't be posted here");

}  // namespace tarvex::composer_notices
