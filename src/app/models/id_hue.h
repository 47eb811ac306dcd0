#pragma once
// The stable hue of a peer or server id, from which its avatar and name colours are made. The hash
// is the same in every run and on every installation, so a peer looks the same to everyone.

#include <QString>
#include <QtGlobal>

namespace tarvex {

// FNV-1a (32 bit) over the id's UTF-8 bytes. Everything that derives a colour from an id uses it,
// so avatars, names and banners of one peer agree.
quint32 idHash(const QString& id);

// 0 to 359 degrees.
inline int idHue(const QString& id) {
    return int(idHash(id) % 360);
}

}  // namespace tarvex
