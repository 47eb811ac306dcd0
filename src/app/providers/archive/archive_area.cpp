/*
 * Builds the archive state holders and ties them to their loaders. Per-key families turn a QString
 * key into a FutureNotifier that runs a coroutine for that key, while the two conversation lists
 * are single notifiers created on demand. Selection and search cells are plain shared state, which
 * the methods at the end change together.
 */
#include "archive_area.h"

#include "bridge/api/archive.h"

namespace tarvex {

namespace {

template <typename T>
std::unique_ptr<FutureNotifier<T>> loaderOf(std::function<QCoro::Task<T>(QString)> load, const QString& key) {
    // Both captures are copies because the notifier keeps the lambda after the key reference may
    // have ended.
    return std::make_unique<FutureNotifier<T>>([load, key] { return load(key); });
}

template <typename T>
ArchiveArea::Family<T> whileWatched(std::function<QCoro::Task<T>(QString)> load) {
    return ArchiveArea::Family<T>(Retention::whileWatched,
                                  [load](const QString& key) { return loaderOf<T>(load, key); });
}

// The path is taken by value so that the coroutine frame owns it across suspension.
QCoro::Task<wire::ArchiveData> loadArchiveFile(QString path) {
    auto loading = api::loadArchive(path.toStdString());
    co_return co_await loading;
}

QCoro::Task<wire::ArchiveVerifyResult> verifyArchiveFile(QString path) {
    auto verifying = api::verifyArchive(path.toStdString());
    co_return co_await verifying;
}

}  // namespace

ArchiveArea::ArchiveArea()
    : _dmMessages(whileWatched<ArchiveMessages>(loadArchiveDmMessages)),
      _channelMessages(whileWatched<ArchiveMessages>(loadArchiveChannelMessages)),
      _dmEdits(whileWatched<ArchiveEdits>(loadArchiveDmEdits)),
      _channelEdits(whileWatched<ArchiveEdits>(loadArchiveChannelEdits)),
      _vaultFiles(whileWatched<std::vector<VaultFileStatus>>(loadVaultFileStatuses)),
      _importedData(whileWatched<wire::ArchiveData>(loadArchiveFile)),
      _importedVerify(Retention::keep, [](const QString& path) {
          return loaderOf<wire::ArchiveVerifyResult>(verifyArchiveFile, path);
      }) {
    // Removing the selected path clears the selection; removing another leaves it alone. Capturing
    // this relies on the area being non-copyable.
    _importedPaths.onRemoved = [this](const QString& path) {
        if (_selectedImported.state() == path) _selectedImported.set(std::nullopt);
    };
}

std::shared_ptr<FutureNotifier<std::vector<ArchiveDmEntry>>> ArchiveArea::archiveDmList() {
    if (!_dmList) _dmList = std::make_shared<FutureNotifier<std::vector<ArchiveDmEntry>>>(loadArchiveDmList);
    return _dmList;
}

std::shared_ptr<FutureNotifier<std::vector<ArchiveChannelGroup>>> ArchiveArea::archiveChannelList() {
    if (!_channelList)
        _channelList =
            std::make_shared<FutureNotifier<std::vector<ArchiveChannelGroup>>>(loadArchiveChannelList);
    return _channelList;
}

void ArchiveArea::invalidateLists() {
    // A list not yet requested is still null and is skipped, so no load starts for it here.
    if (_dmList) _dmList->reload();
    if (_channelList) _channelList->reload();
}

void ArchiveArea::selectDm(const QString& peerId) {
    // Clearing the other cell first means both selections are never set at once.
    _selectedChannel.set(std::nullopt);
    _selectedDm.set(peerId);
}

void ArchiveArea::selectChannel(const QString& channelKey) {
    _selectedDm.set(std::nullopt);
    _selectedChannel.set(channelKey);
}

// Leaves both selections and _search untouched; selectDm and selectChannel do not call it.
void ArchiveArea::resetConversationView() {
    _filterSender.set(std::nullopt);
    _messageSearchOpen.set(false);
    _messageSearchQuery.set(QString());
    _matchIndex.set(0);
    _jumpToDate.set(std::nullopt);
}

}  // namespace tarvex
