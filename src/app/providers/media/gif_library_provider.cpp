/*
 * Turns catalogue items into small records, keeps them in lists and stores those lists as one
 * text. An address under the current base is kept as a short relative path and joined to the base
 * again when an item is built. User changes copy the state, edit the copy and pass it to publish,
 * which sets it and starts the save. Loading decodes the stored text and then runs revalidate,
 * which asks the core about the saved addresses and fills the hidden set that the visible lists
 * filter by. That set is not stored, so it has to be rebuilt after each load.
 */
#include "app/providers/media/gif_library_provider.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QRegularExpression>
#include <atomic>
#include <map>

#include "bridge/api/gifs.h"
#include "bridge/api/storage.h"
#include "app/providers/media/gif_settings_provider.h"
#include "app/providers/base/setting_writes.h"

namespace tarvex {

namespace {

// The relative form of a preview or still: "m/ab1.sm.gif" and "m/ab1.still.webp" match.
// "m/a/b.sm.gif" does not, because the name part allows no slash or dot.
const QRegularExpression& mediaPathRe() {
    static const QRegularExpression re(
        QStringLiteral("^m/[A-Za-z0-9_-]{1,100}\\.(?:still|sm)\\.[a-z0-9]{2,5}$"));
    return re;
}
// Full addresses carry no extension, so "f/ab1" matches and "f/ab1.gif" does not.
const QRegularExpression& fullPathRe() {
    static const QRegularExpression re(QStringLiteral("^f/[A-Za-z0-9_-]{1,100}$"));
    return re;
}
std::atomic<bool> gLoopbackForTests{false};

// Also tells the two stored forms apart: what passes here is used as it stands, and resolve puts
// the base before the rest.
bool isAbsoluteMedia(const QString& s) {
    if (s.startsWith(QStringLiteral("https://"))) return true;
    return gLoopbackForTests.load() && s.startsWith(QStringLiteral("http://127.0.0.1:"));
}
bool validMedia(const QString& s) {
    return isAbsoluteMedia(s) || mediaPathRe().match(s).hasMatch();
}
bool validFull(const QString& s) {
    return isAbsoluteMedia(s) || fullPathRe().match(s).hasMatch();
}

// JSON numbers are doubles, so a whole value is recognised by comparing it with its floor: 320
// passes, while 0, -4, 1.5 and the string "320" fail.
bool positiveInt(const QJsonValue& v) {
    return v.isDouble() && v.toDouble() == std::floor(v.toDouble()) && v.toDouble() > 0;
}

// Gives the form in which an address is saved. With base B, B followed by "m/ab1.sm.gif" becomes
// "m/ab1.sm.gif", while an https address elsewhere is kept whole.
std::optional<QString> location(const QString& url, const QString& base, const QRegularExpression& re) {
    if (!base.isEmpty() && url.startsWith(base)) {
        const QString rest = url.mid(base.size());
        if (re.match(rest).hasMatch()) return rest;
        // An address under the base with an unexpected path is refused, not stored whole, although
        // it may well start with https.
        return std::nullopt;
    }
    if (isAbsoluteMedia(url)) return url;
    return std::nullopt;
}

// The reverse of location. Relative records follow the base in force now, so they move along when
// the proxy changes. Nothing is put between the two parts, so the base has to end in its own
// slash.
QString resolve(const QString& loc, const QString& base) {
    return isAbsoluteMedia(loc) ? loc : base + loc;
}

}  // namespace

void allowLoopbackGifAddressesForTests() {
    gLoopbackForTests = true;
}

QJsonObject SavedGif::toJson() const {
    QJsonObject o;
    o.insert("id", id);
    o.insert("w", w);
    o.insert("h", h);
    o.insert("t", t);
    o.insert("p", p);
    o.insert("s", s);
    o.insert("f", f);
    return o;
}

// Strict about the id, the two sizes, preview and still, since a record without them is dropped. A
// missing title just becomes empty.
std::optional<SavedGif> SavedGif::fromJson(const QJsonValue& value) {
    if (!value.isObject()) return std::nullopt;
    const QJsonObject o = value.toObject();
    const QString id = o.value("id").toString();
    if (!o.value("id").isString() || id.isEmpty() || !positiveInt(o.value("w")) || !positiveInt(o.value("h")))
        return std::nullopt;
    if (!o.value("p").isString() || !validMedia(o.value("p").toString())) return std::nullopt;
    if (!o.value("s").isString() || !validMedia(o.value("s").toString())) return std::nullopt;
    SavedGif g{id,
               o.value("w").toInt(),
               o.value("h").toInt(),
               o.value("t").toString(),
               o.value("p").toString(),
               o.value("s").toString(),
               QString()};
    const QJsonValue f = o.value("f");
    // A missing or unusable full address does not cost the record: for the id "ab1" it becomes
    // "f/ab1".
    g.f = f.isString() && validFull(f.toString()) ? f.toString() : QStringLiteral("f/") + id;
    return g;
}

// All three addresses must convert, because a record with a gap could not be turned back into an
// item by toItem.
std::optional<SavedGif> SavedGif::fromItem(const wire::GifItem& item, const QString& base) {
    const auto p = location(QString::fromStdString(item.smallUrl), base, mediaPathRe());
    const auto s = location(QString::fromStdString(item.stillUrl), base, mediaPathRe());
    const auto f = location(QString::fromStdString(item.fullUrl), base, fullPathRe());
    if (!p || !s || !f || item.id.empty()) return std::nullopt;
    return SavedGif{QString::fromStdString(item.id),
                    int(item.width),
                    int(item.height),
                    QString::fromStdString(item.title),
                    *p,
                    *s,
                    *f};
}

wire::GifItem SavedGif::toItem(const QString& base) const {
    wire::GifItem item;
    item.id = id.toStdString();
    item.width = std::uint32_t(w);
    item.height = std::uint32_t(h);
    item.title = t.toStdString();
    item.smallUrl = resolve(p, base).toStdString();
    item.stillUrl = resolve(s, base).toStdString();
    item.fullUrl = resolve(f, base).toStdString();
    return item;
}

// revalidate pairs these by index with p, s and f, so the order must stay the same in both places.
QStringList SavedGif::resolvedUrls(const QString& base) const {
    return {resolve(p, base), resolve(s, base), resolve(f, base)};
}

QJsonObject GifCollection::toJson() const {
    return QJsonObject{{"id", id}, {"n", n}, {"g", QJsonArray::fromStringList(g)}};
}

// An empty name is accepted, an empty id is not. Entries of "g" that are not strings are skipped
// without losing the collection.
std::optional<GifCollection> GifCollection::fromJson(const QJsonValue& value) {
    if (!value.isObject()) return std::nullopt;
    const QJsonObject o = value.toObject();
    if (!o.value("id").isString() || o.value("id").toString().isEmpty() || !o.value("n").isString())
        return std::nullopt;
    GifCollection c{o.value("id").toString(), o.value("n").toString(), {}};
    for (const QJsonValue& v : o.value("g").toArray())
        if (v.isString()) c.g.append(v.toString());
    return c;
}

// Hidden locations are left out on purpose of the format: they depend on what the core permits at
// the moment, and revalidate works them out again.
QString GifLibrary::encode() const {
    QJsonArray r, f, c;
    for (const SavedGif& g : recents) r.append(g.toJson());
    for (const SavedGif& g : favorites) f.append(g.toJson());
    for (const GifCollection& col : collections) c.append(col.toJson());
    return QString::fromUtf8(QJsonDocument(QJsonObject{{"recents", r}, {"favorites", f}, {"collections", c}})
                                 .toJson(QJsonDocument::Compact));
}

// A damaged entry is skipped by itself and the rest survives. Text that is empty or not a JSON
// object gives an empty library.
GifLibrary GifLibrary::decode(const QString& text) {
    GifLibrary lib;
    if (text.isEmpty()) return lib;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    if (!doc.isObject()) return lib;
    const QJsonObject o = doc.object();
    for (const QJsonValue& v : o.value("recents").toArray())
        if (auto g = SavedGif::fromJson(v)) lib.recents.push_back(*g);
    for (const QJsonValue& v : o.value("favorites").toArray())
        if (auto g = SavedGif::fromJson(v)) lib.favorites.push_back(*g);
    for (const QJsonValue& v : o.value("collections").toArray())
        if (auto c = GifCollection::fromJson(v)) lib.collections.push_back(*c);
    return lib;
}

bool GifLibrary::isFavorite(const QString& id) const {
    return std::any_of(favorites.begin(), favorites.end(), [&](const SavedGif& g) { return g.id == id; });
}

// One refused address out of the three is enough to hide the whole GIF.
bool GifLibrary::shown(const SavedGif& g) const {
    return !hiddenLocations.contains(g.p) && !hiddenLocations.contains(g.s) && !hiddenLocations.contains(g.f);
}

std::vector<SavedGif> GifLibrary::visibleRecents() const {
    if (hiddenLocations.isEmpty()) return recents;
    std::vector<SavedGif> out;
    std::copy_if(recents.begin(), recents.end(), std::back_inserter(out),
                 [this](const SavedGif& g) { return shown(g); });
    return out;
}

std::vector<SavedGif> GifLibrary::visibleFavorites() const {
    if (hiddenLocations.isEmpty()) return favorites;
    std::vector<SavedGif> out;
    std::copy_if(favorites.begin(), favorites.end(), std::back_inserter(out),
                 [this](const SavedGif& g) { return shown(g); });
    return out;
}

std::vector<SavedGif> GifLibrary::favoritesIn(const std::optional<QString>& collectionId) const {
    if (!collectionId) return visibleFavorites();
    const auto col = std::find_if(collections.begin(), collections.end(),
                                  [&](const GifCollection& c) { return c.id == *collectionId; });
    if (col == collections.end()) return {};
    std::vector<SavedGif> out;
    // Goes through the visible favourites, not the collection's ids, so an id whose favourite is
    // hidden or gone yields nothing.
    for (const SavedGif& g : visibleFavorites())
        if (col->g.contains(g.id)) out.push_back(g);
    return out;
}

// The settings are held by reference and must outlive this object. The task revalidate returns is
// dropped here, but a QCoro task starts at once and runs on without its handle.
GifLibraryNotifier::GifLibraryNotifier(GifSettings& settings) : _settings(settings) {
    // A change of the GIF source may permit or refuse saved addresses.
    QObject::connect(&settings, &StateHolder::changed, this, [this] { revalidate(); });
}

QString GifLibraryNotifier::base() const {
    return _settings.proxyUrl();
}

// The state changes first and the save follows on its own, so callers do not wait for storage. If
// the save throws, the change still holds in memory.
void GifLibraryNotifier::publish(GifLibrary next) {
    setState(std::move(next));
    // The text is a parameter, not a capture, because the lambda object is gone after this
    // statement while the coroutine frame, which holds the parameters, may still be waiting.
    [](std::string text) -> QCoro::Task<void> {
        try {
            auto saving = saveSettingInOrder("gif_library", std::move(text));
            co_await saving;
        } catch (const std::exception&) {
        }
    }(state().encode().toStdString());
}

// The decoded library replaces the whole state, so this belongs before any other change. With
// nothing stored, the state stays as it is.
QCoro::Task<void> GifLibraryNotifier::loadCached() {
    QPointer<GifLibraryNotifier> self(this);
    try {
        auto reading = api::loadSetting(std::string("gif_library"));
        const std::optional<std::string> text = co_await reading;
        // The notifier may have been destroyed during the read, so the pointer is tested before
        // the state is touched.
        if (!self || !text || text->empty()) co_return;
        setState(GifLibrary::decode(QString::fromStdString(*text)));
        auto checking = revalidate();
        co_await checking;
    } catch (const std::exception&) {
    }
}

// Resolves every saved address, asks the core about them in one call and maps the refusals back to
// the stored locations. If the call throws, the earlier hidden set stays. The result goes through
// setState, not publish, as there is nothing new to store.
QCoro::Task<void> GifLibraryNotifier::revalidate() {
    QPointer<GifLibraryNotifier> self(this);
    const QString b = base();
    std::vector<SavedGif> all = state().recents;
    all.insert(all.end(), state().favorites.begin(), state().favorites.end());
    // With no GIFs left there is nothing to ask, but an old hidden set still has to be emptied.
    if (all.empty()) {
        if (!state().hiddenLocations.isEmpty()) {
            GifLibrary next = state();
            next.hiddenLocations.clear();
            setState(std::move(next));
        }
        co_return;
    }
    std::vector<std::string> urls;
    std::map<std::string, QString> locations;
    for (const SavedGif& g : all) {
        const QStringList resolved = g.resolvedUrls(b);
        const QString locs[] = {g.p, g.s, g.f};
        for (int i = 0; i < 3; ++i) {
            const std::string url = resolved[i].toStdString();
            // A GIF that is both recent and a favourite brings the same addresses twice, and each
            // is asked about once. The answers are matched by position, so urls must keep this
            // order.
            if (!locations.count(url)) urls.push_back(url);
            locations[url] = locs[i];
        }
    }
    try {
        auto asking = api::gifMediaUrlsPermitted(wire::List<std::string>(urls));
        const wire::List<bool> permitted = co_await asking;
        if (!self) co_return;
        QSet<QString> hidden;
        // Stops at the shorter list, so an address without an answer counts as permitted.
        for (std::size_t i = 0; i < std::min(urls.size(), permitted.size()); ++i)
            if (!permitted.items()[i]) hidden.insert(locations[urls[i]]);
        if (hidden == state().hiddenLocations) co_return;
        // Copied after the wait, not before it, so GIFs added or removed meanwhile are kept.
        GifLibrary next = state();
        next.hiddenLocations = std::move(hidden);
        setState(std::move(next));
    } catch (const std::exception&) {
    }
}

// Moves the GIF to the front without duplicates: using c in [a, b, c] gives [c, a, b]. When 60 are
// held and a new one comes, the last drops out. An item that cannot be stored changes nothing.
void GifLibraryNotifier::noteUsed(const wire::GifItem& item) {
    const auto saved = SavedGif::fromItem(item, base());
    if (!saved) return;
    GifLibrary next = state();
    std::vector<SavedGif> recents{*saved};
    for (const SavedGif& g : state().recents)
        if (g.id != saved->id && int(recents.size()) < GifLibrary::kMaxRecents) recents.push_back(g);
    next.recents = std::move(recents);
    // A favourite with the same id takes the fresh record too but keeps its place.
    for (SavedGif& g : next.favorites)
        if (g.id == saved->id) g = *saved;
    publish(std::move(next));
}

// Answers whether the GIF is a favourite afterwards, so false also means it could not be stored.
// Removal needs just the id and works even when the item's addresses no longer convert.
bool GifLibraryNotifier::toggleFavorite(const wire::GifItem& item) {
    const QString id = QString::fromStdString(item.id);
    GifLibrary next = state();
    if (next.isFavorite(id)) {
        std::erase_if(next.favorites, [&](const SavedGif& g) { return g.id == id; });
        // Collections refer to favourites by id, so the id has to leave them together with the
        // favourite.
        for (GifCollection& c : next.collections) c.g.removeAll(id);
        publish(std::move(next));
        return false;
    }
    const auto saved = SavedGif::fromItem(item, base());
    if (!saved) return false;
    next.favorites.insert(next.favorites.begin(), *saved);
    // New favourites go in at the front, so the cut takes the one at the back: the 501st.
    if (int(next.favorites.size()) > GifLibrary::kMaxFavorites)
        next.favorites.resize(GifLibrary::kMaxFavorites);
    publish(std::move(next));
    return true;
}

void GifLibraryNotifier::removeRecent(const QString& id) {
    GifLibrary next = state();
    std::erase_if(next.recents, [&](const SavedGif& g) { return g.id == id; });
    publish(std::move(next));
}

std::optional<QString> GifLibraryNotifier::createCollection(const QString& name) {
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty() || int(state().collections.size()) >= GifLibrary::kMaxCollections)
        return std::nullopt;
    // Counting alone could repeat an id after a deletion. With l1 and l3 left, the count suggests
    // l3, which is taken, so the new collection becomes l4.
    int n = int(state().collections.size()) + 1;
    const auto taken = [this](const QString& id) {
        return std::any_of(state().collections.begin(), state().collections.end(),
                           [&](const GifCollection& c) { return c.id == id; });
    };
    while (taken(QStringLiteral("l%1").arg(n))) ++n;
    const QString id = QStringLiteral("l%1").arg(n);
    GifLibrary next = state();
    next.collections.push_back(GifCollection{id, trimmed.left(GifLibrary::kMaxNameLength), {}});
    publish(std::move(next));
    return id;
}

// A blank name leaves the old one in place. A longer one is cut to 32 UTF-16 units after trimming.
void GifLibraryNotifier::renameCollection(const QString& id, const QString& name) {
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty()) return;
    GifLibrary next = state();
    for (GifCollection& c : next.collections)
        if (c.id == id) c.n = trimmed.left(GifLibrary::kMaxNameLength);
    publish(std::move(next));
}

// Only the grouping goes; the GIFs in it remain favourites.
void GifLibraryNotifier::deleteCollection(const QString& id) {
    GifLibrary next = state();
    std::erase_if(next.collections, [&](const GifCollection& c) { return c.id == id; });
    publish(std::move(next));
}

// Adding requires the GIF to be a favourite already, since favoritesIn draws from the favourites.
// Removing has no such condition, and adding twice leaves one entry.
void GifLibraryNotifier::setInCollection(const QString& collectionId, const QString& gifId, bool add) {
    if (add && !state().isFavorite(gifId)) return;
    GifLibrary next = state();
    for (GifCollection& c : next.collections) {
        if (c.id != collectionId) continue;
        if (add && !c.g.contains(gifId)) c.g.append(gifId);
        if (!add) c.g.removeAll(gifId);
    }
    publish(std::move(next));
}

}  // namespace tarvex
