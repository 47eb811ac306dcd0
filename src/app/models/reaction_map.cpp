/*
 * Keeps reactions as a list of texts with their reactors, searched from the front. Changes go
 * through `withReaction` and `withoutReaction`, which return a new map, and together they hold the
 * rule that no reaction is listed twice or without a reactor.
 */
#include "app/models/reaction_map.h"

namespace tarvex {

ReactionMap::ReactionMap(const QList<Entry>& entries) {
    for (const auto& [reaction, reactors] : entries) {
        // Adding one reactor at a time merges repeats: a "+1" entry with a, b and a later one with
        // b, c end as one entry with a, b, c.
        for (const QString& reactor : reactors) *this = withReaction(reaction, reactor);
    }
}

qsizetype ReactionMap::indexOf(const QString& reaction) const {
    for (qsizetype i = 0; i < _entries.size(); ++i) {
        if (_entries[i].first == reaction) return i;
    }
    return -1;
}

QStringList ReactionMap::reactors(const QString& reaction) const {
    const qsizetype i = indexOf(reaction);
    return i < 0 ? QStringList{} : _entries[i].second;
}

ReactionMap ReactionMap::withReaction(const QString& reaction, const QString& reactor) const {
    ReactionMap copy = *this;
    // The index is found in this map but also fits the copy, whose entries are still the same.
    const qsizetype i = indexOf(reaction);
    if (i < 0) {
        copy._entries.append({reaction, QStringList{reactor}});
    } else if (!_entries[i].second.contains(reactor)) {
        copy._entries[i].second.append(reactor);
    }
    return copy;
}

ReactionMap ReactionMap::withoutReaction(const QString& reaction, const QString& reactor) const {
    const qsizetype i = indexOf(reaction);
    if (i < 0 || !_entries[i].second.contains(reactor)) return *this;
    ReactionMap copy = *this;
    copy._entries[i].second.removeAll(reactor);
    // Without this the last reactor's leaving would keep an empty reaction in `entries()`.
    if (copy._entries[i].second.isEmpty()) copy._entries.removeAt(i);
    return copy;
}

}  // namespace tarvex
