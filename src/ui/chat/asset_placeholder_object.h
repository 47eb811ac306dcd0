#pragma once
// The text-layout object that stands for a block asset inside a message body: its box comes from
// the character format, and it draws the placeholder (alternate surface, thin border, the run's
// corners, a picture or GIF mark) until asset bytes are drawn.

#include <QObject>
#include <QTextFormat>
#include <QTextObjectInterface>

#include "theme/tarvex_theme.h"

namespace tarvex {

inline constexpr int kAssetObjectType = QTextFormat::UserObject + 1;
enum Property {
    kPropKind = QTextFormat::UserProperty + 1,
    kPropText,
    kPropSpoiler,
    kPropAssetKind,
    kPropAssetW,
    kPropAssetH,
    kPropGapAbove,
    kPropGapBelow,
    kPropJoinsAbove,
    kPropJoinsBelow,
    kPropEmoteName,
    kPropPlaceholder,  // the composer's private-use character a picture stands for
};

class AssetPlaceholderObject : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)
  public:
    explicit AssetPlaceholderObject(const TarvexTheme& theme, QObject* parent)
        : QObject(parent), _theme(theme) {}

    QSizeF intrinsicSize(QTextDocument* doc, int position, const QTextFormat& format) override;
    void drawObject(QPainter* painter, const QRectF& rect, QTextDocument* doc, int position,
                    const QTextFormat& format) override;

  private:
    TarvexTheme _theme;
};

}  // namespace tarvex
