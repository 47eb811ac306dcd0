#pragma once
// Where a page of stored history starts: next to one message (its id when it has one, and its
// time, which stands in when the store no longer holds it), looking older or newer.

#include <QString>
#include <QtGlobal>
#include <optional>

namespace tarvex {

struct HistoryPoint {
    std::optional<QString> messageId;
    qint64 timestampMs = 0;
    bool newer = false;  // the page lies after the point, else before it
    bool operator==(const HistoryPoint&) const = default;
};

}  // namespace tarvex
