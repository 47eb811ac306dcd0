#pragma once
// Choosing the frame drawn in front of the own avatar: none, a built-in coloured frame, one in
// the own accent colour, the custom frame already held, or a new one uploaded from a file.

#include <qcoro/qcorotask.h>
#include <QByteArray>
#include <QString>
#include <optional>
#include <utility>
#include <vector>

class QWidget;

namespace tarvex {

class AppState;

struct FrameChoice {
    QString frameId;
    QString label;
    bool operator==(const FrameChoice&) const = default;
};

// The built-in frames in order: (hue, name).
const std::vector<std::pair<int, QString>>& builtInFrames();
// The chips in order for the current frame, an upload made in this dialog (if any) and the
// accent hue in degrees.
std::vector<FrameChoice> frameChoices(const QString& currentFrame, const std::optional<QString>& upload,
                                      double accentHue);
// "Type: message" loses its one leading word of letters and ": ".
QString withoutTypePrefix(const QString& error);

// What the picker previews the frames on: the user's own picture as the profile editor shows it
// (none: the initials of `name`).
struct FramePreviewFace {
    std::optional<QByteArray> picture;
    QString name;
};

// Completes with the chosen frame id (the empty text for none), or none when cancelled.
QCoro::Task<std::optional<QString>> showAvatarFramePicker(QWidget* context, AppState& state,
                                                          QString currentFrame, QString peerId,
                                                          FramePreviewFace face = {});

}  // namespace tarvex
