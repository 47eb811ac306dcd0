#pragma once
// A glowing outline around a participant tile that fades in while they speak. The outline is
// drawn once for the tile's size into a picture; each step of the fade paints that picture with
// its strength as opacity, over the ring around the tile alone.

#include <QPixmap>
#include <QWidget>
#include <optional>

namespace tarvex {

class AnimationController;

class SpeakingBorder : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kFadeMs = 300;

    struct Options {
        double borderWidth = 2.5;
        double glowBlur = 12;
        double glowSpread = 1.5;
        double gap = 3;
        std::optional<double> cornerRadius;  // radiusMd + gap when absent
        int fadeMs = kFadeMs;
        double glowOpacity = 0.3;  // of the accent colour, summed over the glow's outlines
    };

    SpeakingBorder(bool speaking, QWidget* child, Options options, QWidget* parent = nullptr);

    void setSpeaking(bool speaking);
    bool isSpeaking() const { return _speaking; }
    // The eased outline strength, 0 to 1.
    double strength() const;
    bool isFading() const;
    QWidget* child() const { return _child; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    struct OutlineKey {
        QSize size;
        QRect child;
        double dpr = 0;
        QRgb accent = 0;
        double radius = 0;
        bool operator==(const OutlineKey&) const = default;
    };
    const QPixmap& outline();

    bool _speaking;
    QWidget* _child;
    Options _options;
    AnimationController* _fade;
    OutlineKey _outlineKey;
    QPixmap _outline;
};

}  // namespace tarvex
