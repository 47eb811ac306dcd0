#pragma once
// What the user has typed and not sent, one text per conversation, for the life of the state
// container (one per application). Every composer of a conversation reads it when built and writes it as the
// text changes, so a draft follows the conversation from one layout's composer to the other's.

#include <QHash>
#include <QObject>
#include <QString>

namespace tarvex {

struct ComposerTarget;

class AppState;

class ComposerDrafts : public QObject {
    Q_OBJECT
  public:
    // The drafts of that state container, made on first use and kept with it.
    static ComposerDrafts& of(AppState& state);

    // "dm:<peer>" or "ch:<server>:<channel>".
    static QString keyOf(const ComposerTarget& target);

    QString text(const QString& key) const { return _texts.value(key); }
    // `source` is the composer that wrote it; the others of the conversation take the text.
    void setText(const QString& key, const QString& text, const QObject* source);

  signals:
    void changed(const QString& key, const QObject* source);

  private:
    using QObject::QObject;
    QHash<QString, QString> _texts;
};

}  // namespace tarvex
