#pragma once
// Small pieces the meeting screens share: styled text lines, a thin rule, and the name shown for
// a participant.

#include <QColor>
#include <QString>

class QLabel;
class QWidget;

namespace tarvex {

class AppState;
class TarvexAvatar;
struct TextStyle;

QLabel* conferenceText(const QString& text, const TextStyle& style, const QColor& color,
                       QWidget* parent = nullptr);
QWidget* conferenceRule(QWidget* parent = nullptr);
// The participant's identity named as the profiles and nicknames have it.
QString conferenceDisplayName(AppState& state, const QString& peerId);
// The avatar of the participant's identity (first frame only), labelled `label`.
TarvexAvatar* conferenceAvatar(AppState& state, const QString& peerId, double size, const QString& label);

}  // namespace tarvex
