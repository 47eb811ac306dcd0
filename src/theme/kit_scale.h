#pragma once
// The window zoom: one factor that every metric and font the kit paints is multiplied by, so
// the whole window grows or shrinks together without the platform's own scale factor.

#include <QObject>

namespace tarvex {

class KitScale : public QObject {
    Q_OBJECT
  public:
    static constexpr double kMinFactor = 0.5;
    static constexpr double kMaxFactor = 3.0;

    static KitScale& instance();

    static double factor() { return instance()._factor; }
    // Logical pixels at the current zoom.
    static double px(double logical) { return logical * instance()._factor; }
    static int ipx(double logical);

    // Clamped to the supported range; an equal factor announces nothing.
    void setFactor(double factor);

  signals:
    void changed(double factor);

  private:
    double _factor = 1.0;
};

}  // namespace tarvex
