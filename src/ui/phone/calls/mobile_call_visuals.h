#pragma once
// The pieces the phone's call page and voice channel page share: the round control of their
// control rows, a glyph, the avatar cluster of the audio view (each avatar with its speaking
// outline and its muted and deafened badges) and the strip of video sources over the video area.

#include <QColor>
#include <QPointF>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <optional>

#include "ui/common/frame/shell_glyph.h"
#include "theme/theme_ink.h"
#include "ui/phone/calls/call_page_rules.h"

class QHBoxLayout;
class QVariantAnimation;

namespace tarvex {

class AppState;
class SpeakingBorder;
struct TarvexTheme;

// One glyph in a theme ink worked out each time it paints, passing the pointer through to what
// holds it.
class CallGlyphView : public QWidget {
  public:
    CallGlyphView(ShellGlyph glyph, double size, ThemeInk ink, QWidget* parent = nullptr);
    // A colour that is the same in every theme.
    CallGlyphView(ShellGlyph glyph, double size, const QColor& color, QWidget* parent = nullptr);
    // The colour it paints in now.
    QColor color() const;

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    ShellGlyph _glyph;
    ThemeInk _ink;
};

// The round call control: a circle of `diameter` in the background colour with the glyph in the
// middle; drawn at 40 % opacity (over 150 ms) while it has no tap action, which disables it.
class MobileControlButton : public QWidget {
    Q_OBJECT
  public:
    struct Look {
        ShellGlyph icon = ShellGlyph::microphone;
        double iconSize = 21;
        double diameter = 46;
        QColor iconColor;
        QColor background;
    };
    MobileControlButton(Look look, std::function<void()> onTap, std::function<void()> onLongPress = {},
                        QString label = {}, QWidget* parent = nullptr);

    bool enabledForTap() const { return bool(_onTap); }
    double opacity() const { return _opacity; }
    const Look& look() const { return _look; }
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    Look _look;
    std::function<void()> _onTap;
    std::function<void()> _onLongPress;
    double _opacity = 1;
    QTimer _hold;
    bool _held = false;
};

// A control's look: the glyph in textPrimary on surfaceAlt, or while lit in `litColor` on that
// colour at 15 %.
MobileControlButton::Look callControlLook(ShellGlyph icon, bool lit, const QColor& litColor,
                                          const TarvexTheme& theme, double diameter, double iconSize);

// One participant of the audio view: the avatar inside its speaking outline, the muted badge at
// its bottom left and the deafened one at its bottom right, and "You" or the name below.
class MobileSpeakingAvatar : public QWidget {
  public:
    MobileSpeakingAvatar(AppState& state, const QString& peerId, double size, bool speaking, bool muted,
                         bool deafened, QWidget* parent = nullptr);
    void setSpeaking(bool speaking);
    bool isOwn() const { return _own; }
    QString caption() const { return _caption; }
    bool muted() const { return _muted; }
    bool deafened() const { return _deafened; }

  private:
    SpeakingBorder* _border;
    QString _caption;
    bool _own = false;
    bool _muted;
    bool _deafened;
};

// The participants' avatars in rows (see `avatarClusterRows`), a quarter of the size apart.
class MobileClusteredAvatars : public QWidget {
  public:
    MobileClusteredAvatars(AppState& state, const QStringList& participants, const QSet<QString>& speaking,
                           const QSet<QString>& muted, const QSet<QString>& deafened,
                           QWidget* parent = nullptr);
    // Only the outlines change with who speaks.
    void setSpeaking(const QSet<QString>& speaking);
    QList<int> rowSizes() const { return _rows; }
    double avatarSize() const { return _size; }
    QList<MobileSpeakingAvatar*> avatars() const { return _avatars; }

  private:
    QStringList _participants;
    QList<int> _rows;
    double _size;
    QList<MobileSpeakingAvatar*> _avatars;
};

// The strip of video sources over the video area, one chip per source, that scrolls sideways
// when wider than the page. A tap reports the chip's source; the page decides what it means.
class MobileSourceSwitchPill : public QWidget {
  public:
    MobileSourceSwitchPill(AppState& state, const QList<VideoSource>& sources,
                           const std::optional<VideoSource>& selected, const QString& ownPeerId,
                           std::function<void(const VideoSource&)> onSelect, const QSet<QString>& unwatched,
                           QWidget* parent = nullptr);
    QList<QWidget*> chips() const { return _chips; }

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    QList<QWidget*> _chips;
};

// Pops `page` when it is the top page of its phone navigator (the minimise button, a page whose
// call ended); `later` waits for the current event to finish first.
void popCallPage(QWidget* page, bool later = false);

// A call page's top bar: the minimise button (which pops `page`), the title over `statusLine`;
// `trailing` receives the row for the bar's buttons on the right.
struct CallTopBar {
    QWidget* bar = nullptr;
    QWidget* minimise = nullptr;
    QHBoxLayout* trailing = nullptr;
};
CallTopBar callTopBar(QWidget* page, const QString& title, QWidget* statusLine, const QString& objectPrefix);

// A box whose one content a page replaces as its state changes; the old content goes after the
// event that replaced it (a control's own tap may have led here).
QWidget* callSlotBox(QWidget* parent);
void fillCallSlot(QWidget* box, QWidget* content);

// A video area: the main picture filling it, a speaking ring over it, the own camera at its
// offset from the bottom right (90 x 120) and the source switcher centred at the top.
class CallPictureArea : public QWidget {
  public:
    using QWidget::QWidget;
    QWidget* main = nullptr;
    QWidget* ring = nullptr;
    QWidget* own = nullptr;
    QWidget* switcher = nullptr;
    QPointF ownOffset;
    void place();

  protected:
    void resizeEvent(QResizeEvent*) override { place(); }
    void paintEvent(QPaintEvent*) override;
};

// A shared screen that can be zoomed (a pinch, or the wheel with Ctrl; 1 to 4 times) and, once
// zoomed, panned by dragging; it fills its box at 1.
class CallZoomView : public QWidget {
  public:
    CallZoomView(QWidget* picture, QWidget* parent);
    double scale() const { return _scale; }
    void zoomTo(double scale, QPointF around);

  protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent*) override { place(); }
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

  private:
    void place();

    QWidget* _picture;
    double _scale = 1;
    QPointF _offset;  // the picture's top left, at most 0 and at least the box minus its size
    QPointF _last;
};

// The own camera's framed picture, which the finger moves: `onDrag` receives each movement.
class CallOwnPicture : public QWidget {
  public:
    CallOwnPicture(std::function<void(QPointF)> onDrag, QWidget* parent);

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent*) override;

  private:
    std::function<void(QPointF)> _onDrag;
    QPointF _last;
};

// The display name of a peer's identity (a linked device is its person).
QString callPersonName(AppState& state, const QString& peerId);

}  // namespace tarvex
