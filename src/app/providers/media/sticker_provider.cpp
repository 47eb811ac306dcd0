/*
 * Keeps three sticker lists or values in settings and fetches sticker limits, server stickers and
 * personal stickers through the bridge API. The recents, packs and last-tab holders share one
 * pattern: loadCached parses the stored text into state, and a change sets the state first and
 * then saves all of it. StickerLibrary owns these holders, creates the personal list on first use
 * and runs the three loads one after another. Stored text is checked on the way in, so damaged
 * entries drop out instead of reaching the state.
 */
#include "app/providers/media/sticker_provider.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QPointer>
#include <QSet>

#include "bridge/api/stickers.h"
#include "bridge/api/storage.h"
#include "app/providers/base/setting_writes.h"

namespace tarvex {

namespace {

// Saved whole and not awaited; a failure keeps the value in memory for the run.
void saveSetting(std::string key, QString text) {
    // The lambda captures nothing and takes both strings as parameters, because the closure is
    // destroyed at the end of this statement while the coroutine may still be suspended.
    // Parameters are copied into the coroutine frame and live as long as it does; captures would
    // dangle. The task is discarded, so the catch is what keeps a failed save from going further.
    [](std::string key, std::string text) -> QCoro::Task<void> {
        try {
            auto saving = saveSettingInOrder(std::move(key), std::move(text));
            co_await saving;
        } catch (const std::exception&) {
        }
    }(std::move(key), text.toStdString());
}

QString compact(const QJsonArray& array) {
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

// JSON has one number type, read here as a double, so wholeness is tested by comparing with the
// floor: 3.0 passes and 3.5 does not. The bounds are inclusive.
bool isIntegerIn(const QJsonValue& v, int low, int high) {
    if (!v.isDouble()) return false;
    const double d = v.toDouble();
    return d == std::floor(d) && d >= low && d <= high;
}

}  // namespace

// Accepts an entry only when h is 64 lowercase hex digits and w and y are whole numbers from 1 to
// 4096. Anything else gives nullopt, which lets the caller skip that entry and keep the rest.
std::optional<RecentSticker> RecentSticker::fromJson(const QJsonValue& value) {
    static const QRegularExpression hashRule(QStringLiteral("^[0-9a-f]{64}$"));
    if (!value.isObject()) return std::nullopt;
    const QJsonObject o = value.toObject();
    if (!o.value("h").isString() || !hashRule.match(o.value("h").toString()).hasMatch()) return std::nullopt;
    if (!isIntegerIn(o.value("w"), 1, 4096) || !isIntegerIn(o.value("y"), 1, 4096)) return std::nullopt;
    return RecentSticker{o.value("h").toString(), o.value("w").toInt(), o.value("y").toInt()};
}

QJsonValue RecentSticker::toJson() const {
    return QJsonObject{{"h", h}, {"w", w}, {"y", y}};
}

QCoro::Task<void> StickerRecentsNotifier::loadCached() {
    QPointer<StickerRecentsNotifier> self(this);
    auto reading = readSettingText("sticker_recents");
    const std::optional<QString> text = co_await reading;
    // Nothing stored, or text that is not a JSON array, leaves the current state untouched.
    if (!self || !text) co_return;
    const QJsonDocument doc = QJsonDocument::fromJson(text->toUtf8());
    if (!doc.isArray()) co_return;
    std::vector<RecentSticker> list;
    for (const QJsonValue& v : doc.array()) {
        if (auto s = RecentSticker::fromJson(v)) list.push_back(*s);
        // The cap counts accepted entries, so invalid ones do not use up places.
        if (int(list.size()) >= kMaxRecents) break;
    }
    setState(std::move(list));
}

// Moves the sticker to the front without duplicating its hash: noting C in A, B, C gives C, A, B.
// With 48 other stickers already held, the new one takes the first place and the last of the old
// ones falls off. The new list is complete before setState, so the argument may refer to an
// element of the current state.
void StickerRecentsNotifier::noteUsed(const RecentSticker& sticker) {
    std::vector<RecentSticker> list{sticker};
    for (const RecentSticker& s : state())
        if (s.h != sticker.h && int(list.size()) < kMaxRecents) list.push_back(s);
    setState(std::move(list));
    persist();
}

void StickerRecentsNotifier::remove(const QString& hash) {
    std::vector<RecentSticker> list = state();
    std::erase_if(list, [&](const RecentSticker& s) { return s.h == hash; });
    setState(std::move(list));
    persist();
}

// Writes the state as it stands, so callers must set the new state before calling this.
void StickerRecentsNotifier::persist() {
    QJsonArray array;
    for (const RecentSticker& s : state()) array.append(s.toJson());
    saveSetting("sticker_recents", compact(array));
}

QCoro::Task<void> StickerPacksNotifier::loadCached() {
    QPointer<StickerPacksNotifier> self(this);
    auto reading = readSettingText("sticker_packs");
    const std::optional<QString> text = co_await reading;
    if (!self || !text) co_return;
    const QJsonDocument doc = QJsonDocument::fromJson(text->toUtf8());
    if (!doc.isArray()) co_return;
    QStringList names;
    for (const QJsonValue& v : doc.array()) {
        if (!v.isString()) continue;
        const QString name = v.toString().trimmed();
        // Skips blanks and exact repeats after trimming, so " Cats" and "Cats" load as one name.
        if (name.isEmpty() || names.contains(name)) continue;
        names.append(name);
        if (names.size() >= kMaxPacks) break;
    }
    setState(std::move(names));
}

// The name is compared and stored trimmed: with "Cats" declared, " cats " is refused. State and
// settings change only when the result is true.
bool StickerPacksNotifier::declare(const QString& name) {
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty() || state().size() >= kMaxPacks) return false;
    for (const QString& existing : state())
        if (existing.compare(trimmed, Qt::CaseInsensitive) == 0) return false;
    QStringList next = state();
    next.append(trimmed);
    setState(std::move(next));
    persist();
    return true;
}

// The renamed pack keeps its place in the list. The old name must match exactly, including case,
// and a blank new name changes nothing.
void StickerPacksNotifier::rename(const QString& oldName, const QString& newName) {
    const QString trimmed = newName.trimmed();
    if (trimmed.isEmpty()) return;
    QStringList next = state();
    for (QString& n : next)
        if (n == oldName) n = trimmed;
    setState(std::move(next));
    persist();
}

void StickerPacksNotifier::forget(const QString& name) {
    QStringList next = state();
    next.removeAll(name);
    setState(std::move(next));
    persist();
}

void StickerPacksNotifier::persist() {
    saveSetting("sticker_packs", compact(QJsonArray::fromStringList(state())));
}

QCoro::Task<void> StickerLastTabNotifier::loadCached() {
    QPointer<StickerLastTabNotifier> self(this);
    auto reading = readSettingText("sticker_last_tab");
    const std::optional<QString> text = co_await reading;
    if (self && text) setState(*text);
}

void StickerLastTabNotifier::noteTab(const QString& tab) {
    // Choosing the tab already held causes neither a notification nor a write.
    if (state() == tab) return;
    setState(tab);
    saveSetting("sticker_last_tab", tab);
}

StickerLimits StickerLimits::fromList(const std::vector<std::uint32_t>& list) {
    // Index 4 is read below, so at least five elements are needed; a shorter list yields the
    // member defaults, 50 and 32.
    if (list.size() < 5) return {};
    return {int(list[0]), int(list[4])};
}

StickerLibrary::StickerLibrary()
    : serverStickersProvider(Retention::keep, [](const QString& serverId) {
          return std::make_unique<ServerStickersNotifier>(
              [serverId]() -> QCoro::Task<std::vector<wire::ServerSticker>> {
                  auto reading = api::getServerStickers(serverId.toStdString());
                  co_return (co_await reading).items();
              });
      }) {}

const StickerLimits& StickerLibrary::stickerLimitsProvider() {
    if (!_limits) {
        try {
            _limits = StickerLimits::fromList(api::stickerLimits().items());
        } catch (const std::exception&) {
            // The fallback is remembered like a real answer, so a failed call is not repeated
            // during this object's life.
            _limits = StickerLimits{};
        }
    }
    return *_limits;
}

PersonalStickersNotifier& StickerLibrary::personalStickersProvider() {
    if (!_personal) {
        _personal = std::make_unique<PersonalStickersNotifier>(
            []() -> QCoro::Task<std::vector<wire::PersonalSticker>> {
                auto reading = api::listPersonalStickers();
                co_return (co_await reading).items();
            });
    }
    return *_personal;
}

QCoro::Task<void> StickerLibrary::loadCached() {
    auto recents = _recents.loadCached();
    co_await recents;
    auto tab = _lastTab.loadCached();
    co_await tab;
    auto packs = _packs.loadCached();
    co_await packs;
}

}  // namespace tarvex
