#pragma once
// The holders of the archive, vault and storage screens, owned by the state container: vault
// activity and recovery pool (fed by the event hub), the stored conversation lists and whole
// conversations, the hidden and imported archive lists, a server's vault files, the storage
// breakdown, and the small view-state cells the archive screens share.

#include <QDateTime>
#include <memory>

#include "archive_loaders.h"
#include "hidden_archive_dms_notifier.h"
#include "imported_archive_paths_notifier.h"
#include "recovery_pool_notifier.h"
#include "vault_status_notifier.h"
#include "app/providers/base/future_family.h"
#include "app/providers/base/future_notifier.h"
#include "app/providers/base/preference_notifier.h"

namespace tarvex {

enum class ArchiveSubTab { myData, importedArchives };
enum class MyDataInnerTab { dms, channels, vaultFiles };

class ArchiveArea {
  public:
    template <typename T>
    using Family = FutureFamily<QString, FutureNotifier<T>>;

    ArchiveArea();
    ArchiveArea(const ArchiveArea&) = delete;
    ArchiveArea& operator=(const ArchiveArea&) = delete;

    VaultStatusNotifier& vaultStatusProvider() { return _vaultStatus; }
    RecoveryPoolNotifier& recoveryPoolProvider() { return _recoveryPool; }
    HiddenArchiveDmsNotifier& hiddenArchiveDmsProvider() { return _hiddenDms; }
    ImportedArchivePathsNotifier& importedArchivePathsProvider() { return _importedPaths; }

    // The two conversation lists load on first read and are kept until `invalidateLists`, which
    // opening the archive calls.
    std::shared_ptr<FutureNotifier<std::vector<ArchiveDmEntry>>> archiveDmList();
    std::shared_ptr<FutureNotifier<std::vector<ArchiveChannelGroup>>> archiveChannelList();
    void invalidateLists();

    Family<ArchiveMessages>& archiveDmMessagesProvider() { return _dmMessages; }
    Family<ArchiveMessages>& archiveChannelMessagesProvider() { return _channelMessages; }
    Family<ArchiveEdits>& archiveDmEditsProvider() { return _dmEdits; }
    Family<ArchiveEdits>& archiveChannelEditsProvider() { return _channelEdits; }
    Family<std::vector<VaultFileStatus>>& vaultFileStatusProvider() { return _vaultFiles; }
    // Loaded contents (kept while a viewer shows them) and verification (kept) of archive files.
    Family<wire::ArchiveData>& importedArchiveDataProvider() { return _importedData; }
    Family<wire::ArchiveVerifyResult>& importedArchiveVerifyProvider() { return _importedVerify; }

    SettableValue<ArchiveSubTab>& archiveSubTabProvider() { return _subTab; }
    SettableValue<MyDataInnerTab>& myDataInnerTabProvider() { return _innerTab; }
    SettableValue<std::optional<QString>>& archiveSelectedDmProvider() { return _selectedDm; }
    SettableValue<std::optional<QString>>& archiveSelectedChannelProvider() { return _selectedChannel; }
    SettableValue<QString>& archiveSearchProvider() { return _search; }
    SettableValue<bool>& archiveMessageSearchOpenProvider() { return _messageSearchOpen; }
    SettableValue<QString>& archiveMessageSearchQueryProvider() { return _messageSearchQuery; }
    SettableValue<int>& archiveSearchMatchIndexProvider() { return _matchIndex; }
    SettableValue<std::optional<QDateTime>>& archiveJumpToDateProvider() { return _jumpToDate; }
    SettableValue<std::optional<QString>>& archiveFilterSenderProvider() { return _filterSender; }
    SettableValue<std::optional<QString>>& selectedImportedArchiveProvider() { return _selectedImported; }
    SettableValue<std::optional<QString>>& importedArchiveSelectedChannelProvider() {
        return _importedChannel;
    }

    // Selecting one conversation clears the other selection.
    void selectDm(const QString& peerId);
    void selectChannel(const QString& channelKey);
    // Search, filter and a pending date jump start afresh for another conversation.
    void resetConversationView();

  private:
    VaultStatusNotifier _vaultStatus;
    RecoveryPoolNotifier _recoveryPool;
    HiddenArchiveDmsNotifier _hiddenDms;
    ImportedArchivePathsNotifier _importedPaths;
    std::shared_ptr<FutureNotifier<std::vector<ArchiveDmEntry>>> _dmList;
    std::shared_ptr<FutureNotifier<std::vector<ArchiveChannelGroup>>> _channelList;
    Family<ArchiveMessages> _dmMessages;
    Family<ArchiveMessages> _channelMessages;
    Family<ArchiveEdits> _dmEdits;
    Family<ArchiveEdits> _channelEdits;
    Family<std::vector<VaultFileStatus>> _vaultFiles;
    Family<wire::ArchiveData> _importedData;
    Family<wire::ArchiveVerifyResult> _importedVerify;

    SettableValue<ArchiveSubTab> _subTab{ArchiveSubTab::myData};
    SettableValue<MyDataInnerTab> _innerTab{MyDataInnerTab::dms};
    SettableValue<std::optional<QString>> _selectedDm{std::nullopt};
    SettableValue<std::optional<QString>> _selectedChannel{std::nullopt};
    SettableValue<QString> _search{QString()};
    SettableValue<bool> _messageSearchOpen{false};
    SettableValue<QString> _messageSearchQuery{QString()};
    SettableValue<int> _matchIndex{0};
    SettableValue<std::optional<QDateTime>> _jumpToDate{std::nullopt};
    SettableValue<std::optional<QString>> _filterSender{std::nullopt};
    SettableValue<std::optional<QString>> _selectedImported{std::nullopt};
    SettableValue<std::optional<QString>> _importedChannel{std::nullopt};
};

}  // namespace tarvex
