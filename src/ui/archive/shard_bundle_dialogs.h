#pragma once
// The two shard bundle dialogs: writing the shards this device holds for a server to one file,
// and merging a bundle another member sent into the local vault.

#include <functional>

class QString;
class QWidget;

namespace tarvex {

void showExportShardsDialog(QWidget* context, const QString& serverId, const QString& serverName,
                            int shardCount);
void showImportShardsDialog(QWidget* context, std::function<void()> onImported);

}  // namespace tarvex
