/*
 * Looks up what the user's own state says about an application link and turns the links of a
 * message into cards. appLinkCardsFor() extracts the links, gathers facts for each through
 * linkCardFactsFor() and passes them on to the card's wording.
 */
#include "link_card_facts.h"

#include "app/providers/media/share_tab_notifier.h"
#include "app/providers/servers/server_list_notifier.h"

namespace tarvex {

LinkCardFacts linkCardFactsFor(const TarvexLink& link, const ServerListState& servers,
                               const ShareTabState& shares, const std::optional<QString>& rootHash) {
    LinkCardFacts facts;
    if (link.type == TarvexLinkType::serverInvite) {
        // For a server that is not in the list, joinedServer stays unset.
        if (const ServerInfo* server = servers.find(link.id))
            facts.joinedServer =
                LinkCardFacts::Server{server->name, server->memberCount, server->channelCount};
    } else if (link.type == TarvexLinkType::share) {
        for (const auto& item : shares.items) {
            // A given root hash replaces the comparison by link altogether. The first matching
            // share wins.
            if (rootHash ? item.rootHash == *rootHash : item.link == link.url) {
                facts.ownShare = LinkCardFacts::Share{item.fileName, item.totalSize, item.chunksTotal};
                break;
            }
        }
    }
    return facts;
}

QList<AppLinkCard> appLinkCardsFor(const QString& text, const ServerListState& servers,
                                   const ShareTabState& shares) {
    QList<AppLinkCard> cards;
    if (!mightContainTarvexLinks(text)) return cards;
    for (const TarvexLink& link : extractTarvexLinks(text)) {
        if (cards.size() == kMaxMessageLinkCards) break;
        // No root hash is passed here, so a share is recognised by its exact link.
        cards.append({link, messageLinkCardText(link, linkCardFactsFor(link, servers, shares))});
    }
    return cards;
}

}  // namespace tarvex
