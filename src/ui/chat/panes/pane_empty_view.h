#pragma once
// The centred view of a pane without messages: a large faded glyph, a heading and a line.

#include <QWidget>

namespace tarvex {

enum class HeaderGlyph;

QWidget* makePaneEmptyView(HeaderGlyph glyph, const QString& heading, const QString& line,
                           QWidget* parent = nullptr);
// The texts an empty view shows, for tests.
QStringList paneEmptyTexts(const QWidget* view);

}  // namespace tarvex
