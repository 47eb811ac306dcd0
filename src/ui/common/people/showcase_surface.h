#pragma once
// The pieces that the showcase's block cards, the game card and the full profile draw with: a
// rounded box that may follow the card's accent, their text labels, a game's cover and the
// reading of pictures from the person's showcase media.

#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QWidget>
#include <optional>
#include <string>
#include <utility>

#include "ui/common/people/profile_showcase.h"

class QLabel;

namespace tarvex {

QByteArray showcaseBytes(const std::string& text);

// The picture stored under `hash`; none for an empty hash, a missing picture or an empty one.
std::optional<std::string> showcaseAsset(const ShowcaseAssets& assets, const std::string& hash);

// A label of `size` in `color`; `lines` 1 keeps it on one line, more limit its height to that
// many lines, 0 lets it wrap freely.
QLabel* showcaseLabel(const QString& text, double size, const QColor& color, int weight = QFont::Normal,
                      int lines = 0, bool italic = false, Qt::Alignment align = Qt::AlignLeft);

// A rounded box painted behind its content.
class ShowcaseSurface : public QWidget {
  public:
    ShowcaseSurface(QColor fill, QColor border, double radius, QWidget* parent = nullptr);

    // A box tinted with the card's accent: `fill` and `border` are the tint's opacities, and
    // the tint follows the accent the card takes from its pictures.
    static ShowcaseSurface* accented(const QColor& accent, double fill, double border, double radius);
    void followAccent(const QColor& accent);
    QColor fill() const { return _fill; }

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    QColor _fill, _border;
    double _radius;
    std::optional<std::pair<double, double>> _accentAlphas;
};

// A game's cover in a box w wide and 4w/3 high, or a controller glyph on a plain box.
QWidget* showcaseCoverBox(const std::optional<std::string>& bytes, double w);

}  // namespace tarvex
