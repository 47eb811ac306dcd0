#pragma once
// The displays the windowing system reports, read through the running QGuiApplication.

#include <QList>
#include <QSize>
#include <QSizeF>

namespace tarvex {

// Each screen's size in physical pixels (logical geometry times its pixel ratio), in the
// platform's order; empty without a QGuiApplication.
QList<QSizeF> physicalDisplaySizes();

// `largestDisplayResolution` over the current screens.
QSize largestDisplayResolution();

}  // namespace tarvex
