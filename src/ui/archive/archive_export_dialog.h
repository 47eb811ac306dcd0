#pragma once
// The export dialog: writes a signed archive file of one stored direct conversation, one channel
// or a whole server, with all files, images only or none.

#include <QString>
#include <optional>
#include <utility>
#include <vector>

class QWidget;

namespace tarvex {

struct ArchiveExportRequest {
    bool isDm = false;
    bool isServer = false;
    int messageCount = 0;
    QString title;
    std::optional<QString> peerId;
    std::optional<QString> serverId;
    std::optional<QString> channelId;
    std::optional<QString> channelName;
    std::optional<QString> serverName;
    // (channel id, channel name) of every channel of a server.
    std::vector<std::pair<QString, QString>> channels;
};

void showExportArchiveDialog(QWidget* context, const ArchiveExportRequest& request);

}  // namespace tarvex
