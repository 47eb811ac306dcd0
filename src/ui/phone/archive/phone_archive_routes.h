#pragma once
// How the phone layout reaches its archive pages: the Archive tab and the two viewers as screens
// of the registry, and opening a viewer on the phone navigator with the selection it stands for
// (set while it is open, cleared once it has left).

#include <QString>

class QWidget;

namespace tarvex {

class ScreenRegistry;
struct ScreenContext;
struct ScreenRoute;

void registerPhoneArchiveScreens(ScreenRegistry& registry);

// The page a phone archive screen opens: its registry and context.
struct PhoneArchiveLinks {
    ScreenRegistry& registry;
    ScreenContext& context;
};

// A stored direct conversation or channel, and an imported archive file, each on its own page.
void openStoredDmViewer(QWidget* from, const PhoneArchiveLinks& links, const QString& peerId);
void openStoredChannelViewer(QWidget* from, const PhoneArchiveLinks& links, const QString& serverId,
                             const QString& channelId);
void openImportedArchiveViewer(QWidget* from, const PhoneArchiveLinks& links, const QString& path);

}  // namespace tarvex
