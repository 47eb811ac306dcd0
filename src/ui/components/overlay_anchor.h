#pragma once
// Popups (menus, tooltips, toasts, pickers) are children of the nearest overlay: the nearest
// ancestor marked as one, else the top-level window. These turn positions into its coordinates.

#include <QPoint>

class QWidget;

namespace tarvex {

// Marks `widget` as the overlay that popups of its subtree are placed in.
void markAsOverlay(QWidget* widget);
QWidget* overlayOf(const QWidget* widget);

// A global (screen) position in the overlay's coordinates; unchanged when there is no overlay.
QPoint overlayPositionOf(const QWidget* context, const QPoint& globalPosition);
// A position in the overlay's coordinates (what a context menu target reports) on the screen, as
// routes take their anchors; unchanged when there is no overlay.
QPoint globalFromOverlay(const QWidget* context, const QPoint& overlayPosition);
// A point of `context` in the overlay's coordinates; zero while `context` has never been shown.
QPoint overlayAnchorOf(const QWidget* context, const QPoint& localOffset = QPoint());

}  // namespace tarvex
