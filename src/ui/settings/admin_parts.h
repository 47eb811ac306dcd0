#pragma once
// The small pieces the administration views and dialogs are built from: text lines, a titled
// card, a yes-or-no question, toasts that show only while their view lives, and a pause.

#include <QColor>
#include <QPointer>
#include <QString>
#include <functional>
#include <initializer_list>
#include <optional>
#include <qcoro/qcorotask.h>

#include <QLabel>
class QLayout;
class QVBoxLayout;
class QWidget;

namespace tarvex {

enum class TarvexToastType;
enum class KitIcon;
class TarvexDialogRoute;

// A line of text at `size` points in `color`; `wrap` lets it run over several lines.
QLabel* adminText(const QString& text, double size, const QColor& color, int weight = 400, bool wrap = true);
// A section heading in capitals: bold, secondary colour, spaced letters.
QLabel* adminHeading(const QString& text, double size = 11, double letterSpacing = 1.2);
// The icon of a role: owner, admin, moderator, and member for every other role text.
KitIcon roleIcon(const QString& role);
// A card with a title (and an optional caption) whose body is the returned layout. The title
// takes `titleColor` when it is valid, and `trailing` sits at the right end of the title's row.
QWidget* adminCard(const QString& title, QVBoxLayout** body, const QString& caption = {},
                   const QColor& titleColor = {}, QWidget* trailing = nullptr);
// Kit dialog with "Cancel" and a confirm button (danger or filled); `onYes` runs only on yes.
TarvexDialogRoute* adminConfirm(QWidget* context, const QString& title, const QString& message,
                                const QString& confirmLabel, bool isDanger, std::function<void()> onYes);
// A one-line text dialog ("New category", "Rename channel"); `onText` gets the trimmed text when
// it is not empty and the user confirmed. `above`, when given, builds controls shown over the field.
void adminAskText(QWidget* context, const QString& title, const QString& placeholder, const QString& initial,
                  const QString& confirm, std::optional<int> maxLength, std::function<void(QString)> onText,
                  std::function<QWidget*()> above = {});
// Shows a toast over the window of `context` (a guarded pointer: none once it is gone).
void adminToast(QWidget* context, const QString& text, TarvexToastType type);
// A vertically scrolling page inset by 16 pixels; `column` receives its content.
QWidget* adminPage(QVBoxLayout** column);
// Removes and deletes every item of `layout` (nested layouts too).
void clearLayout(QLayout* layout);
// A widget holding `widgets` side by side; a null entry stands for a stretch.
QWidget* adminRow(std::initializer_list<QWidget*> widgets, int spacing = 8);
// Awaits `ms` milliseconds on the event loop.
QCoro::Task<void> pauseMs(int ms);

}  // namespace tarvex
