#pragma once
// Laid-out message bodies shared by every list, keyed by message, text, width and theme, and
// bounded, so scrolling a long history re-uses the rows in view and memory stays flat. Revealed
// spoilers are remembered per message across rebuilds (a width or theme change).

#include <QHash>
#include <QSet>
#include <QString>
#include <list>
#include <memory>

#include "message_text_layout.h"

namespace tarvex {

class MessageTextLayoutCache {
  public:
    static constexpr int kDefaultCapacity = 512;

    explicit MessageTextLayoutCache(int capacity = kDefaultCapacity) : _capacity(capacity) {}
    static MessageTextLayoutCache& instance();

    // `messageKey` names the message (its id, or another stable key).
    std::shared_ptr<MessageTextLayout> get(const QString& messageKey, const QString& text,
                                           const MessageTextOptions& options, const TarvexTheme& theme,
                                           double width);
    void toggleSpoiler(const QString& messageKey, MessageTextLayout& layout, int index);
    int size() const { return static_cast<int>(_entries.size()); }
    void clear();

  private:
    struct Entry {
        QString key;
        QString messageKey;
        std::shared_ptr<MessageTextLayout> layout;
    };
    int _capacity;
    std::list<Entry> _entries;  // most recent first
    QHash<QString, std::list<Entry>::iterator> _index;
    QHash<QString, QSet<int>> _revealed;
};

// A short, stable key of a theme's colours.
quint64 themeKey(const TarvexTheme& theme);

}  // namespace tarvex
