#pragma once
// A plain accent ring laid over a video tile or avatar while its participant speaks. It never
// takes pointer input, so the tile beneath stays clickable.

#include <QWidget>

namespace tarvex {

class ValueTransition;

class SpeakingRing : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kFadeMs = 200;

    SpeakingRing(bool speaking, double cornerRadius, double ringWidth = 2, QWidget* parent = nullptr);

    void setSpeaking(bool speaking);
    bool isSpeaking() const { return _speaking; }
    double opacity() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    bool _speaking;
    double _radius;
    double _width;
    ValueTransition* _opacity;
};

}  // namespace tarvex
