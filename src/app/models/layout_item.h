#pragma once
// The items that order a server's channel sidebar, and their text form, which lives in the
// server's replicated state as a JSON array such as
// [{"type":"category","name":"Talk"},{"type":"channel","channel_id":"c1"},{"type":"separator"}].

#include <QList>
#include <QString>
#include <variant>

namespace tarvex {

struct ChannelItem {
    QString channelId{};
    bool operator==(const ChannelItem&) const = default;
};

struct CategoryItem {
    QString name{};
    bool operator==(const CategoryItem&) const = default;
};

// Carries nothing: every separator is the same.
struct SeparatorItem {
    bool operator==(const SeparatorItem&) const = default;
};

using LayoutItem = std::variant<ChannelItem, CategoryItem, SeparatorItem>;

// Never fails: text that is not a JSON array gives an empty layout, and elements that are not
// well-formed items are skipped. Duplicates stay; matching the layout with the real channels is
// the channel layout state's work.
QList<LayoutItem> parseLayoutJson(const QString& text);

// Compact JSON, "type" first in every object.
QString layoutToJson(const QList<LayoutItem>& items);

}  // namespace tarvex
