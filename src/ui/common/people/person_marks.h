#pragma once
// What the friends bar and the member panel draw alike around a person: the avatar's options, the
// presence mark on the avatar's corner and the thin border-coloured rules between their parts.

#include <QRectF>
#include <QString>

#include "ui/components/tarvex_avatar.h"

class QPainter;
class QWidget;

namespace tarvex {

struct TarvexTheme;

// `name` gives the initials (empty: the id's), `label` the accessible name.
TarvexAvatar::Options avatarOptions(const QString& peerId, double size, const QString& name = {},
                                    const QString& label = {});

// The disc of the surface colour that the presence mark sits on; returns the mark's rectangle
// inside it.
QRectF paintPresenceDisc(QPainter& p, const TarvexTheme& theme, const QRectF& disc);
// Online a filled green dot, else a grey ring.
void paintPresenceDot(QPainter& p, const TarvexTheme& theme, const QRectF& dot, bool online);

// A widget filled with the border colour; the caller gives it its size.
QWidget* borderRule(QWidget* parent);

}  // namespace tarvex
