#pragma once
// The reactions on one message: each reaction text with the peer ids that chose it. Both the
// reactions and their reactors keep the order in which they arrived, because the reaction chips
// are drawn in that order.

#include <QList>
#include <QString>
#include <QStringList>
#include <utility>

namespace tarvex {

class ReactionMap {
  public:
    using Entry = std::pair<QString, QStringList>;

    ReactionMap() = default;
    // Entries with an empty reactor list are dropped; a repeated reaction text merges into the
    // first one, so the map never holds one text twice.
    explicit ReactionMap(const QList<Entry>& entries);

    const QList<Entry>& entries() const { return _entries; }
    bool isEmpty() const { return _entries.isEmpty(); }
    qsizetype size() const { return _entries.size(); }
    bool contains(const QString& reaction) const { return indexOf(reaction) >= 0; }
    // The reactors of one reaction; empty when nobody chose it.
    QStringList reactors(const QString& reaction) const;

    // A copy with the reactor added at the end of the reaction's list (the reaction is created
    // at the end when new); an unchanged copy when the reactor is already listed.
    ReactionMap withReaction(const QString& reaction, const QString& reactor) const;
    // A copy without the reactor, dropping the reaction once nobody holds it.
    ReactionMap withoutReaction(const QString& reaction, const QString& reactor) const;

    bool operator==(const ReactionMap&) const = default;

  private:
    qsizetype indexOf(const QString& reaction) const;

    // Implicitly shared: copies of a message share one list until a holder builds a new map.
    QList<Entry> _entries;
};

}  // namespace tarvex
