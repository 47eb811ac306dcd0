/*
 * Builds the sentences shown when a call has no network path, as plain functions without state:
 * whoever calls them passes in the relay setting and whether a TURN server is named.
 */
#include "call_path_notice.h"

namespace tarvex {

QString relayWithoutTurnServerCallText() {
    return QStringLiteral(
        "Calls can't connect: \"Always relay calls\" is on and no TURN server is named. Name one under "
        "TURN server in Settings > Network, or turn \"Always relay calls\" off.");
}

QString noCallPathText(const QString& name, bool relayOnly, bool turnServerNamed) {
    // Tested first because it decides alone: with relayOnly and turnServerNamed both true, the
    // text names the server as the only route and offers turning the setting off as the other way
    // out.
    if (relayOnly)
        return QStringLiteral(
                   "Couldn't connect the call with %1 through your TURN server. Check its "
                   "address, username and password under TURN server in Settings > Network, "
                   "or turn \"Always relay calls\" off.")
            .arg(name);
    if (turnServerNamed)
        return QStringLiteral(
                   "Couldn't connect the call with %1: no network path was found, not even "
                   "through your TURN server. Check it under TURN server in Settings > Network.")
            .arg(name);
    return QStringLiteral(
               "Couldn't connect the call with %1: no network path was found between you. A "
               "TURN server, named under TURN server in Settings > Network, relays calls where "
               "no direct path exists.")
        .arg(name);
}

}  // namespace tarvex
