#pragma once

#include <QString>

namespace tarvex {

enum class ChannelType { text, voice };

// The core names a voice channel "voice"; any other text, whatever its case, is a text channel.
inline ChannelType channelTypeFromText(const QString& coreType) {
    return coreType == QStringLiteral("voice") ? ChannelType::voice : ChannelType::text;
}

}  // namespace tarvex
