/*
 * Holds unsent text by conversation key in one child object of the state container, and names the
 * writer in each change signal.
 */
#include "ui/chat/composer/composer_drafts.h"

#include "app/providers/app_state.h"
#include "ui/chat/composer/composer_target.h"

namespace tarvex {

ComposerDrafts& ComposerDrafts::of(AppState& state) {
    if (auto* drafts = state.findChild<ComposerDrafts*>(QString(), Qt::FindDirectChildrenOnly))
        return *drafts;
    return *new ComposerDrafts(&state);
}

QString ComposerDrafts::keyOf(const ComposerTarget& target) {
    if (target.isChannel()) return QStringLiteral("ch:") + target.serverId + u':' + target.channelId;
    return QStringLiteral("dm:") + target.peerId;
}

void ComposerDrafts::setText(const QString& key, const QString& text, const QObject* source) {
    // A missing key reads as empty, so clearing an absent draft or writing an equal text back
    // emits nothing.
    if (_texts.value(key) == text) return;
    if (text.isEmpty())
        _texts.remove(key);
    else
        _texts.insert(key, text);
    emit changed(key, source);
}

}  // namespace tarvex

#include "moc_composer_drafts.cpp"
