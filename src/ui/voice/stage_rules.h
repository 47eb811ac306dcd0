#pragma once
// The rules of the voice-channel stage that need no widgets: what it shows, which cameras run,
// and how tiles are cut into rows.

#include <QList>
#include <QString>
#include <QStringList>

namespace tarvex {

struct VoiceChannelState;

enum class StageContent { chat, shareView, cameras };

// Chat unless the user sits in this very channel; there a share surface wins over cameras.
StageContent stageContent(const VoiceChannelState& state, const QString& serverId, const QString& channelId);

// The own id first while the own camera runs, then every member whose camera runs, in order.
QStringList cameraList(const VoiceChannelState& state, const QString& ownPeerId);

// Tiles per row for n tiles: one row for one, two columns up to four, three from five on.
QList<int> tileRows(int tiles);

}  // namespace tarvex
