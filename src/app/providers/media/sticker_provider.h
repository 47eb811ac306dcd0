#pragma once
// The sticker picker's small lists kept per installation (recently sent stickers, the declared
// pack names, the last tab), the sticker limits and the server and personal sticker lists read
// from the core.

#include <qcoro/qcorotask.h>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

#include "app/providers/base/future_family.h"
#include "app/providers/base/future_notifier.h"
#include "app/providers/base/state_holder.h"
#include "tarvex/wire/records.h"

class QJsonValue;

namespace tarvex {

struct RecentSticker {
    QString h;
    int w = 0;
    int y = 0;
    bool operator==(const RecentSticker&) const = default;

    static std::optional<RecentSticker> fromJson(const QJsonValue& value);
    QJsonValue toJson() const;
};

class StickerRecentsNotifier : public StateNotifier<std::vector<RecentSticker>> {
  public:
    static constexpr int kMaxRecents = 48;
    using StateNotifier::StateNotifier;

    QCoro::Task<void> loadCached();
    void noteUsed(const RecentSticker& sticker);
    void remove(const QString& hash);

  private:
    void persist();
};

class StickerPacksNotifier : public StateNotifier<QStringList> {
  public:
    static constexpr int kMaxPacks = 50;
    using StateNotifier::StateNotifier;

    QCoro::Task<void> loadCached();
    // False for an empty name, a 51st pack or a name already declared (ignoring case).
    bool declare(const QString& name);
    void rename(const QString& oldName, const QString& newName);
    void forget(const QString& name);

  private:
    void persist();
};

class StickerLastTabNotifier : public StateNotifier<std::optional<QString>> {
  public:
    using StateNotifier::StateNotifier;

    QCoro::Task<void> loadCached();
    void noteTab(const QString& tab);
};

struct StickerLimits {
    int maxServerStickers = 50;
    int maxNameLength = 32;
    bool operator==(const StickerLimits&) const = default;
    // Elements 0 and 4 of the core's list; the fallback for a shorter list.
    static StickerLimits fromList(const std::vector<std::uint32_t>& list);
};

using ServerStickersNotifier = FutureNotifier<std::vector<wire::ServerSticker>>;
using PersonalStickersNotifier = FutureNotifier<std::vector<wire::PersonalSticker>>;

class StickerLibrary {
  public:
    StickerLibrary();
    StickerLibrary(const StickerLibrary&) = delete;
    StickerLibrary& operator=(const StickerLibrary&) = delete;

    StickerRecentsNotifier& stickerRecentsProvider() { return _recents; }
    StickerPacksNotifier& stickerPacksProvider() { return _packs; }
    StickerLastTabNotifier& stickerLastTabProvider() { return _lastTab; }
    // Asked of the core once, when first read.
    const StickerLimits& stickerLimitsProvider();
    FutureFamily<QString, ServerStickersNotifier> serverStickersProvider;
    PersonalStickersNotifier& personalStickersProvider();

    // The start-up loads, in their order.
    QCoro::Task<void> loadCached();

  private:
    StickerRecentsNotifier _recents;
    StickerPacksNotifier _packs;
    StickerLastTabNotifier _lastTab;
    std::optional<StickerLimits> _limits;
    std::unique_ptr<PersonalStickersNotifier> _personal;
};

}  // namespace tarvex
