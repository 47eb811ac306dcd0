#pragma once
// The one plain-text line the archive screens are built from.

#include <QColor>
#include <QString>
#include <functional>

class QLabel;
class QLayout;
class QVBoxLayout;
class QWidget;

namespace tarvex {

// Gives `label` the archive screens' font of `size` points and `weight`, in `color`.
void styleArchiveText(QLabel* label, const QColor& color, double size, int weight = 400);

// Plain text (never rich text: names and messages come from peers) at `size` points.
QLabel* archiveText(const QString& text, const QColor& color, double size, int weight = 400,
                    bool wrap = false, QWidget* parent = nullptr);

// A wrapping line centred in the space it is given (empty, loading and failure states).
QLabel* archiveCentred(const QString& text, const QColor& color);

// What the right side of an archive page shows on a phone's width, where it takes the list's place:
// whether it shows something of its own (a conversation, an archive), and how Back leaves it.
struct ArchiveDetail {
    std::function<bool()> shown;
    std::function<void()> back;
};

// Hosts narrower than this show the list or the right side, not both.
inline constexpr int kArchiveNarrowWidth = 600;

// Lays `host` out as the archive pages are: `list` in a 280 px column on the left, and the
// returned layout filling the rest. Below `kArchiveNarrowWidth` the list takes the whole width
// until `detail.shown()` holds; then the right side does, under a Back ("archiveBack") that runs
// `detail.back`. `refreshArchiveDetail(host)` applies a change of `detail.shown()`.
QVBoxLayout* besideListColumn(QWidget* host, QWidget* list, ArchiveDetail detail = {});
void refreshArchiveDetail(QWidget* host);

// Removes and deletes (later) every item of `layout`, for views rebuilt from state.
void clearArchiveLayout(QLayout* layout);

}  // namespace tarvex
