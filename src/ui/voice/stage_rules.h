#pragma once
// The rules of the voice-channel stage that need no widgets: what it shows, which cameras run,
// and (through the kit's rule) how tiles are cut into rows.

#include <QList>
#include <QString>
#include <QStringList>

#include "ui/components/tile_rows.h"

namespace tarvex {

struct VoiceChannelState;

enum class StageContent { chat, shareView, cameras };

// Chat unless the user sits in this very channel; there a share surface wins over cameras.
StageContent stageContent(const VoiceChannelState& state, const QString& serverId, const QString& channelId);

// The own id first while the own camera runs, then every member whose camera runs, in order.
QStringList cameraList(const VoiceChannelState& state, const QString& ownPeerId);

}  // namespace tarvex
