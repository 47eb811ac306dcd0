#pragma once
// What an application-link card knows from the user's own state: the joined servers and the
// user's shares. Message bubbles and the composer's staged card read it the same way.

#include <QList>
#include <QString>
#include <optional>

#include "ui/chat/link_cards.h"

namespace tarvex {

struct ServerListState;
struct ShareTabState;

// `rootHash`, once the core decoded a share link, finds the share by hash instead of by link.
LinkCardFacts linkCardFactsFor(const TarvexLink& link, const ServerListState& servers,
                               const ShareTabState& shares,
                               const std::optional<QString>& rootHash = std::nullopt);
// The cards of the first application links in a message's text (at most three).
QList<AppLinkCard> appLinkCardsFor(const QString& text, const ServerListState& servers,
                                   const ShareTabState& shares);

}  // namespace tarvex
