#pragma once
// Binds the deep-link service to the running shell: links are classified by the shared link
// rules, confirmed in the shell's dialog, and open their target through the shell's navigation
// (a joined server is shown, another one is joined); share and recovery pool links open their
// dialogs with the link filled in, room and meeting invites join. Links wait until the start-up
// sequence has finished.

#include <qcoro/qcorotask.h>
#include <QStringList>
#include <functional>

#include "app/services/deep_link_service.h"

namespace tarvex {

class AppState;
class TarvexApp;

DeepLinkHooks shellDeepLinkHooks(TarvexApp& app, AppState& state,
                                 std::function<QCoro::Task<void>()> bringToFront);

// Installs the hooks in `service`, hands it the start links and makes the end of the start-up
// sequence release the links that waited.
void bindDeepLinks(DeepLinkService& service, TarvexApp& app, AppState& state,
                   std::function<QCoro::Task<void>()> bringToFront, const QStringList& startLinks);

// What the short notice says about a link whose screen does not exist yet.
QString notYetAvailableText(DeepLinkKind kind);

}  // namespace tarvex
