#pragma once
// Where a message stands in its conversation: the one order that the core's store, the history
// sync and every member follow (tarvex/message_order.h: time in ms, then message id), taken from
// the application's records. Holders and lists place a message by it, never by when it arrived,
// so two members holding the same messages show them alike.

#include <QDateTime>
#include <QString>
#include <QStringView>
#include <optional>
#include <string_view>

#include "app/models/channel_chat_message.h"
#include "app/models/chat_message.h"
#include "tarvex/message_order.h"

namespace tarvex {

// Times compare as QDateTimes: equal to comparing their ms, and a conversion to ms costs some
// hundred times a comparison, which sorts and merges make by the thousand.
using MessagePlace = message_order::Place<std::u16string_view, QDateTime>;

// The place of a message of that time and id (empty: a message without an id). The place refers
// to `id`'s characters: it lives no longer than `id`.
inline MessagePlace messagePlace(const QDateTime& time, const QString& id) {
    MessagePlace place;
    place.time = time;
    if (!id.isEmpty()) place.messageId = std::u16string_view(QStringView(id).utf16(), std::size_t(id.size()));
    return place;
}

inline MessagePlace placeOf(const MessagePlace& place) {
    return place;
}
inline MessagePlace placeOf(const ChatMessage& m) {
    static const QString kNone;
    return messagePlace(m.timestamp, m.messageId ? *m.messageId : kNone);
}
inline MessagePlace placeOf(const ChannelChatMessage& m) {
    return messagePlace(m.timestamp, m.messageId);
}

// Whether `a` comes before `b` in the conversation. Messages of one place (without an id, in the
// same millisecond) are equal: a stable sort or an insertion after its equals keeps their order.
template <typename A, typename B>
bool placedBefore(const A& a, const B& b) {
    return message_order::before(placeOf(a), placeOf(b));
}

}  // namespace tarvex
