#pragma once
// The one way of telling the user about an outcome in passing: a small card near the bottom of
// the window that slides in, stays a few seconds and slides out. One at a time: a new toast
// replaces the one on screen.

#include <QString>

class QWidget;

namespace tarvex {

enum class TarvexToastType { success, error, info };

class TarvexToast {
  public:
    static constexpr int kDefaultDurationMs = 3000;
    static constexpr int kEntranceMs = 200;
    static constexpr int kExitMs = 150;
    static constexpr double kMaxWidth = 400;

    // Shows in `overlay`, or in the overlay of `context` when none is given; nothing without either.
    static void show(QWidget* context, const QString& message, TarvexToastType type = TarvexToastType::info,
                     int durationMs = kDefaultDurationMs, QWidget* overlay = nullptr);

    // The card on screen, if any.
    static QWidget* current();
    // Takes the card off the screen at once when it shows `message` (an outcome that no longer holds).
    static void withdraw(const QString& message);
    // Distance of the card's bottom edge above the overlay's bottom edge.
    static double bottomGap(double overlayWidth, double bottomSafeArea = 0);
};

}  // namespace tarvex
