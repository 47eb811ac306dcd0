#pragma once
// How a friend request row names the person. Every peer id opens with the same characters, so a
// request is named by the name its request or profile gave (empty: none) and keeps the id, cut in
// the middle, beneath it.

#include <QString>

namespace tarvex {

// The first 12 and last 6 characters around an ellipsis; short ids stay whole.
QString elidedPeerId(const QString& peerId);

struct RequestRowTexts {
    QString name;
    QString below;
};
RequestRowTexts requestRowTexts(const QString& name, const QString& peerId, bool incoming);

}  // namespace tarvex
