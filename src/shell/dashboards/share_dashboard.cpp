/*
 * Shows the content shares as cards under two tabs, the user's own shares and the files from
 * servers. rebuild is the one place that lays out the page: it reads the providers, the chosen tab
 * and the sharing flag, and replaces the whole content widget. Provider changes, a tab switch and
 * the start and end of sharing a file all lead there, so code that changes the tab or the flag
 * must set it before calling rebuild. Sharing a file runs as a detached coroutine that checks
 * whether the dashboard still exists before touching it.
 */
#include "shell/dashboards/share_dashboard.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "bridge/api/share.h"
#include "app/providers/app_state.h"
#include "app/detached_task.h"
#include "ui/common/frame/dialog_parts.h"
#include "shell/servers/paste_link_dialog.h"
#include "shell/dashboards/share_card.h"
#include "theme/tarvex_theme.h"
#include "ui/components/discard_later.h"
#include "ui/components/selector_pill.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_toast.h"
#include "ui/components/file_dialogs.h"

namespace tarvex {

namespace {

// The box has no parent until the caller adds it to a layout. The 48 pixel margins set it off from
// the warning above.
QWidget* emptyState(const QString& title, const QString& line, const TarvexTheme& theme) {
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 48, 0, 48);
    QLabel* heading = textLabel(title, 16, theme.textPrimary, 600);
    heading->setAlignment(Qt::AlignCenter);
    QLabel* text = textLabel(line, 13, theme.textSecondary);
    text->setAlignment(Qt::AlignCenter);
    column->addWidget(heading);
    column->addWidget(text);
    return box;
}

}  // namespace

// A record counts as the user's own when its origin is absent or empty. serverFiles tests a
// different field, so a record with no origin and a server id is in both lists.
std::vector<ShareItemState> ShareDashboard::myShares(const std::vector<ShareItemState>& items) {
    std::vector<ShareItemState> out;
    for (const auto& i : items) {
        if (!i.origin || i.origin->isEmpty()) out.push_back(i);
    }
    return out;
}

// rebuild dereferences serverId on these records without a check, which holds because this filter
// lets through just those that have a non-empty one.
std::vector<ShareItemState> ShareDashboard::serverFiles(const std::vector<ShareItemState>& items) {
    std::vector<ShareItemState> out;
    for (const auto& i : items) {
        if (i.serverId && !i.serverId->isEmpty()) out.push_back(i);
    }
    return out;
}

QString ShareDashboard::warningText(bool alwaysRelay) {
    // Shares travel over the node's own encrypted streams: the downloader connects to an address
    // the seeder gave it, and no relay carries them.
    QString text = QStringLiteral(
        "Share transfers go straight between the two devices over an encrypted connection of their own; "
        "no relay carries them. A transfer fails when the downloading device cannot reach the sharing "
        "one's address, for example behind a firewall or a strict NAT.");
    // The added text begins with a space because it continues the same paragraph.
    if (alwaysRelay)
        text += QStringLiteral(
            " \"Always relay calls\" does not cover Share. The person you share with will see "
            "your IP address.");
    return text;
}

ShareDashboard::ShareDashboard(AppState& state, QWidget* parent) : QWidget(parent), _state(state) {
    setObjectName(QStringLiteral("shareDashboard"));
    _layout = new QVBoxLayout(this);
    _layout->setContentsMargins(24, 20, 24, 12);
    // Besides the shares, the page shows the relay setting in its warning and server names as
    // headings, so a change in either of those rebuilds it as well.
    connect(&_state.shareTabProvider(), &StateHolder::changed, this, [this] { rebuild(); });
    connect(&_state.alwaysRelayCallsProvider(), &StateHolder::changed, this, [this] { rebuild(); });
    connect(&_state.serverListProvider(), &StateHolder::changed, this, [this] { rebuild(); });
    rebuild();
    QPointer<ShareDashboard> self(this);
    // The page is first built from the records already held, and the load starts once control is
    // back in the event loop. With this as its context, the timer does not fire if the dashboard
    // is destroyed before then.
    QTimer::singleShot(0, this, [self] {
        if (self) startDetached(self->_state.shareTabProvider().loadAll());
    });
}

// This is called from a pill inside the content that rebuild replaces, so the pill's callback
// should do nothing more with the pill afterwards.
void ShareDashboard::setSubTab(SubTab tab) {
    _subTab = tab;
    rebuild();
}

void ShareDashboard::shareFile(const QString& path) {
    // One file is shared at a time: a second call while one is running is ignored, as is an empty
    // path.
    if (_sharing || path.isEmpty()) return;
    _sharing = true;
    // Shows the disabled "Sharing…" button before the work starts.
    rebuild();
    QPointer<ShareDashboard> self(this);
    // The lambda captures nothing and takes its values as parameters. Parameters are copied into
    // the coroutine's frame, while captures would stay in this local closure, which is gone once
    // shareFile returns and the task is still waiting.
    auto sharing = [](QPointer<ShareDashboard> self, QString path) -> QCoro::Task<void> {
        try {
            auto creating = api::shareCreateFromFile(path.toStdString());
            co_await creating;
        } catch (const std::exception& e) {
            if (self)
                TarvexToast::show(self,
                                  QStringLiteral("Could not share file: ") + QString::fromUtf8(e.what()),
                                  TarvexToastType::error);
        }
        // Success and a reported error both arrive here. The dashboard may have been closed during
        // the wait; if not, the flag is cleared before rebuild, which reads it to enable the
        // button again.
        if (!self) co_return;
        self->_sharing = false;
        self->rebuild();
    };
    startDetached(sharing(self, path));
}

void ShareDashboard::pasteLink() {
    showPasteLinkDialog(this, _state);
}

// Makes a new content widget from the current state. The page's own state, the tab and the sharing
// flag, lives in members and so survives the swap.
void ShareDashboard::rebuild() {
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    // The old content may hold the pill or button whose callback is running now, so it is taken
    // out of the layout and handed over for later disposal; deleting it here would destroy that
    // widget in mid-call.
    if (_content) {
        _layout->removeWidget(_content);
        discardLater(_content);
    }
    _content = new QWidget(this);
    auto* column = new QVBoxLayout(_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    const auto& items = _state.shareTabProvider().state().items;
    const auto mine = myShares(items);
    const auto server = serverFiles(items);
    // The count is left out at zero: "My Shares" for none, "My Shares (3)" for three.
    const auto pillText = [](const QString& name, std::size_t count) {
        return count == 0 ? name : name + QStringLiteral(" (%1)").arg(count);
    };

    auto* header = new QHBoxLayout;
    header->addWidget(textLabel(QStringLiteral("Share"), 20, theme.textPrimary, 700));
    header->addSpacing(16);
    auto* minePill = new SelectorPill(pillText(QStringLiteral("My Shares"), mine.size()),
                                      _subTab == SubTab::myShares, [this] { setSubTab(SubTab::myShares); });
    minePill->setObjectName(QStringLiteral("tab:myShares"));
    auto* serverPill =
        new SelectorPill(pillText(QStringLiteral("Server Files"), server.size()),
                         _subTab == SubTab::serverFiles, [this] { setSubTab(SubTab::serverFiles); });
    serverPill->setObjectName(QStringLiteral("tab:serverFiles"));
    header->addWidget(minePill);
    header->addWidget(serverPill);
    header->addStretch(1);
    // Sharing and pasting add to the user's own shares, so the server tab has neither button.
    if (_subTab == SubTab::myShares) {
        auto* share =
            new TarvexButton(_sharing ? QStringLiteral("Sharing\u2026") : QStringLiteral("Share a File"),
                             TarvexButtonVariant::ghost, [this] {
                                 // Tested before the chooser opens, so that the user does not pick
                                 // a file that shareFile would then ignore.
                                 if (_sharing) return;
                                 const QString path = chooseOpenFile(this, QStringLiteral("Share a File"));
                                 shareFile(path);
                             });
        share->setObjectName(QStringLiteral("shareAFile"));
        share->setEnabled(!_sharing);
        auto* paste = new TarvexButton(QStringLiteral("Paste Link"), TarvexButtonVariant::filled,
                                       [this] { pasteLink(); });
        paste->setObjectName(QStringLiteral("pasteLink"));
        header->addWidget(share);
        header->addWidget(paste);
    }
    column->addLayout(header);
    QLabel* warning = dialogLine(warningText(_state.alwaysRelayCallsProvider().state()), 12, theme.warning);
    warning->setObjectName(QStringLiteral("shareWarning"));
    column->addWidget(warning);

    auto* body = new QWidget;
    auto* list = new QVBoxLayout(body);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(8);
    // An empty list adds nothing, so no heading stands without cards. Every card gets its own copy
    // of the record.
    const auto section = [&](const QString& title, const std::vector<ShareItemState>& records) {
        if (records.empty()) return;
        list->addWidget(
            textLabel(title + QStringLiteral(" (%1)").arg(records.size()), 13, theme.textSecondary, 600));
        for (const auto& r : records) list->addWidget(new ShareCard(_state, r));
    };
    if (_subTab == SubTab::myShares) {
        if (mine.empty()) {
            list->addWidget(emptyState(QStringLiteral("No shares yet"),
                                       QStringLiteral("Paste a link or share a file to get started"), theme));
        } else {
            // Failed downloads are listed with the running ones: two downloading and one failed
            // give "Downloading (3)". Within a section the records keep the provider's order.
            std::vector<ShareItemState> downloading, seeding;
            for (const auto& r : mine) {
                if (r.status == QLatin1String("downloading") || r.status == QLatin1String("failed"))
                    downloading.push_back(r);
                else if (r.status == QLatin1String("completed"))
                    seeding.push_back(r);
            }
            section(QStringLiteral("Downloading"), downloading);
            section(QStringLiteral("Seeding"), seeding);
        }
    } else if (server.empty()) {
        list->addWidget(emptyState(QStringLiteral("No server files"),
                                   QStringLiteral("Large files sent in server channels appear here"), theme));
    } else {
        // Collects the distinct server ids in order of first appearance, which a sorted set would
        // lose. Records from servers b, a, b give the order b, a, and then a group of two and a
        // group of one.
        std::vector<QString> order;
        for (const auto& r : server) {
            if (std::find(order.begin(), order.end(), *r.serverId) == order.end())
                order.push_back(*r.serverId);
        }
        for (const QString& id : order) {
            std::vector<ShareItemState> group;
            for (const auto& r : server) {
                if (*r.serverId == id) group.push_back(r);
            }
            // The lookup gives null for a server that is not in the list. Its files are still
            // shown, under the plain heading "Server", and two such servers get a section each
            // because the grouping goes by id.
            const ServerInfo* info = _state.serverListProvider().state().find(id);
            section(info ? info->name : QStringLiteral("Server"), group);
        }
    }
    // Keeps a short list at the top instead of spreading its cards over the height.
    list->addStretch(1);
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    // The body follows the viewport's width, so the cards fit the page. The header and the warning
    // are outside the scroll area and stay in view.
    scroll->setWidgetResizable(true);
    scroll->setWidget(body);
    column->addWidget(scroll, 1);
    _layout->addWidget(_content);
    showRebuilt(this);
}

}  // namespace tarvex

#include "moc_share_dashboard.cpp"
