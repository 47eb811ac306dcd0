/*
 * Hands out laid-out messages and builds one only when no matching layout is held. A lookup key
 * joins the message key, a hash of the text, the width, the theme and further settings; _entries
 * keeps the latest used layout in front and _index finds entries by key. Revealed spoilers are
 * remembered per message, apart from the layouts, so they survive a rebuild.
 */
#include "message_text_layout_cache.h"

#include "theme/kit_scale.h"

namespace tarvex {

MessageTextLayoutCache& MessageTextLayoutCache::instance() {
    static MessageTextLayoutCache cache;
    return cache;
}

// The start value differs for dark and light, and the colours are mixed in order; overflow simply
// wraps.
quint64 themeKey(const TarvexTheme& theme) {
    quint64 h = theme.isDark ? 1469598103934665603ull : 1099511628211ull;
    for (const QColor& c : theme.colors()) h = (h ^ c.rgba()) * 1099511628211ull;
    return h;
}

std::shared_ptr<MessageTextLayout> MessageTextLayoutCache::get(const QString& messageKey, const QString& text,
                                                               const MessageTextOptions& options,
                                                               const TarvexTheme& theme, double width) {
    // Joined, not formatted: a message key or suffix may itself hold "%1".
    const QString key =
        messageKey + u'|' + QString::number(qHash(text), 16) + u'|' + options.suffix.value_or(QString()) +
        u'|' + QString::number(int(options.tiling.top) * 2 + int(options.tiling.bottom)) + u'|' +
        QString::number(int(width)) + u'|' + QString::number(themeKey(theme), 16) + u'|' +
        QString::number(options.memberNames ? qHash(options.memberNames->join(u'\n')) : 0, 16) + u'|' +
        QString::number(options.textScale) + u'|' + QString::number(KitScale::factor());
    if (const auto found = _index.constFind(key); found != _index.constEnd()) {
        // Splicing moves the entry to the front without copying it, and the iterators stored in
        // _index stay valid.
        _entries.splice(_entries.begin(), _entries, *found);
        return _entries.front().layout;
    }
    auto layout = std::make_shared<MessageTextLayout>(text, options, theme, width);
    for (int index : _revealed.value(messageKey)) layout->setSpoilerRevealed(index, true);
    _entries.push_front({key, messageKey, layout});
    _index.insert(key, _entries.begin());
    while (static_cast<int>(_entries.size()) > _capacity) {
        // The key is read from the entry, so the index goes first. Callers holding the shared
        // pointer keep their layout.
        _index.remove(_entries.back().key);
        _entries.pop_back();
    }
    return layout;
}

void MessageTextLayoutCache::toggleSpoiler(const QString& messageKey, MessageTextLayout& layout, int index) {
    const bool reveal = !layout.isSpoilerRevealed(index);
    layout.setSpoilerRevealed(index, reveal);
    QSet<int>& revealed = _revealed[messageKey];
    if (reveal)
        revealed.insert(index);
    else
        revealed.remove(index);
    if (revealed.isEmpty()) _revealed.remove(messageKey);
    // Other widths of the same message are stale now.
    for (auto it = _entries.begin(); it != _entries.end();) {
        if (it->messageKey == messageKey && it->layout.get() != &layout) {
            _index.remove(it->key);
            it = _entries.erase(it);
        } else {
            ++it;
        }
    }
}

// _revealed is kept, so layouts built later show the same spoilers open.
void MessageTextLayoutCache::clear() {
    _entries.clear();
    _index.clear();
}

}  // namespace tarvex
