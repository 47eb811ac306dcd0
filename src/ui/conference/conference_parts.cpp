/*
 * Creates small widgets coloured through their palettes, and looks participants up in the peer
 * directory. A peer id is first mapped to its identity, and names and avatars are resolved from
 * that.
 */
#include "conference_parts.h"

#include <QLabel>

#include "app/providers/app_state.h"
#include "theme/tarvex_theme.h"
#include "theme/text_style.h"
#include "ui/components/tarvex_avatar.h"

namespace tarvex {

QLabel* conferenceText(const QString& text, const TextStyle& style, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    // By default a QLabel guesses the format and would render markup inside a room's or host's
    // name.
    label->setTextFormat(Qt::PlainText);
    label->setFont(style.font());
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

QWidget* conferenceRule(QWidget* parent) {
    auto* rule = new QWidget(parent);
    rule->setFixedHeight(1);
    // A plain QWidget does not fill itself with its own palette colour unless this is set.
    rule->setAutoFillBackground(true);
    QPalette palette = rule->palette();
    palette.setColor(QPalette::Window, TarvexTheme::applicationTheme().border);
    rule->setPalette(palette);
    return rule;
}

QString conferenceDisplayName(AppState& state, const QString& peerId) {
    return state.peerDirectory().displayNameFor(state.peerDirectory().identityOf(peerId));
}

TarvexAvatar* conferenceAvatar(AppState& state, const QString& peerId, double size, const QString& label) {
    // Resolved once, so that picture and name belong to the same identity.
    const QString identity = state.peerDirectory().identityOf(peerId);
    return new TarvexAvatar({.peerId = identity,
                             .size = size,
                             .frameId = QString(),
                             .semanticLabel = label,
                             .name = state.peerDirectory().displayNameFor(identity)});
}

}  // namespace tarvex
