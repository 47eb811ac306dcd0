#include "ui/phone/mobile_chat_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>
#include "app/providers/app_state.h"
#include "ui/common/frame/shell_glyph.h"
#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"
#include "ui/chat/composer/chat_composer.h"
#include "ui/chat/panes/channel_chat_pane.h"
#include "ui/chat/panes/chat_pane.h"
#include "ui/chat/panes/pane_headers.h"
#include "ui/components/tarvex_button.h"
#include "ui/phone/calls/phone_call_routes.h"
#include "ui/phone/mobile_composer_sheets.h"
#include "ui/phone/mobile_member_sheet.h"
#include "ui/phone/mobile_message_actions.h"
#include "ui/phone/mobile_pinned_sheet.h"
#include "ui/phone/mobile_status_strips.h"
#include "ui/phone/phone_parts.h"
#include "ui/routes/screen_registry.h"
#include "ui/routes/shell_navigator.h"

namespace tarvex {

namespace {

QString phoneConversationTitle(AppState& state, const ScreenRoute& route) {
    const ConversationKey& key = route.conversation;
    if (key.isDirect()) {
        if (*key.peerId == state.identityProvider().state().ownId()) return QStringLiteral("Saved messages");
        return state.peerDirectory().displayNameFor(*key.peerId);
    }
    return QStringLiteral("# ") + route.title;
}

}  // namespace

MobileChatPage::MobileChatPage(AppState& state, ScreenRegistry& registry, ScreenContext& context,
                               const ScreenRoute& route, std::function<void()> onBack, QWidget* parent)
    : QWidget(parent), _route(route) {
    setObjectName(QStringLiteral("mobileChatPage"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _content = registry.has(route.kind) ? registry.build(route, context) : registry.placeholder(route);
    _content->setParent(this);
    // The page has no room beside the conversation for the person's profile panel.
    // Nor for the call panel: a call runs on its own page and in the pill above the composer.
    for (auto* pane : _content->findChildren<ChatPane*>()) {
        pane->setProfilePanelAllowed(false);
        pane->setCallPanelAllowed(false);
    }
    // A held press on a message opens the phone's actions sheet instead of the desktop's menu, an
    // edit opens the editor with its buttons, and who is typing shows in the phone's own bar above
    // the composer.
    for (auto* pane : _content->findChildren<ConversationPane*>()) {
        installMobileMessageActions(pane, state);
        pane->setEditorButtons(true);
        addPhoneTypingBar(*pane);
    }
    // The composer in its phone skin, whose buttons open the phone's sheets.
    for (auto* composer : _content->findChildren<ChatComposer*>()) installMobileComposer(composer, state);
    // A conversation's own header, which both layouts fill from the same state, takes the way back
    // and stands for the page's header.
    if (auto* dm = _content->findChild<DmPaneHeader*>()) {
        dm->setPhoneBack(onBack);
        _paneHeader = dm;
        // The person's name opens their profile sheet.
        ScreenContext* screens = &context;
        connect(dm, &DmPaneHeader::titleClicked, this, [screens, dm] {
            if (!dm->state().peerId.isEmpty() && !dm->state().savedMessages)
                screens->navigator.open(ScreenRoute::of(RouteKind::phoneProfile, {}, dm->state().peerId));
        });
        // The header's voice and video buttons ring the person and open the call's page.
        const ConversationKey& key = route.conversation;
        if (key.isDirect() && *key.peerId != state.identityProvider().state().ownId())
            bindPhoneCallButtons(dm, *key.peerId, registry, context);
    } else if (auto* channel = _content->findChild<ChannelPaneHeader*>()) {
        channel->setPhoneBack(onBack);
        _paneHeader = channel;
        // The members button opens the server's members as a sheet; a member opens their profile.
        ScreenContext* screens = &context;
        AppState* s = &state;
        // The pinned messages open in a sheet.
        for (auto* pane : _content->findChildren<ChannelChatPane*>()) {
            QPointer<MobileChatPage> self(this);
            pane->setPinnedOpener([self](std::vector<PinnedEntry> entries) {
                if (self) showPhonePinnedSheet(self, std::move(entries));
            });
        }
        connect(channel, &ChannelPaneHeader::membersRequested, this, [this, s, screens, channel] {
            const QString serverId = channel->state().serverId;
            showMobileMemberPanel(this, *s, serverId, [screens, serverId](const QString& peerId) {
                screens->navigator.open(
                    ScreenRoute::of(RouteKind::phoneProfile, ConversationKey::server(serverId), peerId));
            });
        });
    } else {
        column->addWidget(ownHeader(phoneConversationTitle(state, route), onBack));
    }
    column->addWidget(_content, 1);
    // The call and voice strips stand under the header.
    const ConversationKey& key = route.conversation;
    const std::optional<QString> callPeer =
        key.isDirect() && *key.peerId != state.identityProvider().state().ownId() ? key.peerId : std::nullopt;
    auto* under = _paneHeader ? qobject_cast<QVBoxLayout*>(_paneHeader->parentWidget()->layout()) : nullptr;
    if (under && under->indexOf(_paneHeader) >= 0)
        addPhoneStatusStrips(this, under, under->indexOf(_paneHeader) + 1, state, registry, context,
                             callPeer);
    else
        addPhoneStatusStrips(this, column, _paneHeader ? 0 : 1, state, registry, context, callPeer);
    hostPhoneCallPills(this, state, registry, context);
}

QWidget* MobileChatPage::ownHeader(const QString& title, const std::function<void()>& onBack) {
    const TarvexTheme& theme = TarvexTheme::of(this);
    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("mobileChatHeader"));
    header->setAutoFillBackground(true);
    QPalette palette = header->palette();
    palette.setColor(QPalette::Window, theme.surface);
    header->setPalette(palette);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(8, 6, 12, 6);
    row->setSpacing(8);
    addPhoneBackButton(header, row, onBack);
    _title = phoneLabel(title, TarvexTypography::subheading(), &TarvexTheme::textPrimary, header);
    _title->setObjectName(QStringLiteral("mobileChatTitle"));
    _title->setMinimumWidth(1);
    row->addWidget(_title, 1);
    return header;
}

QWidget* MobileChatPage::header() const {
    if (_paneHeader) return _paneHeader;
    return _title ? _title->parentWidget() : nullptr;
}

QString MobileChatPage::title() const {
    if (auto* dm = qobject_cast<DmPaneHeader*>(_paneHeader)) return dm->titleText();
    if (auto* channel = qobject_cast<ChannelPaneHeader*>(_paneHeader))
        return QStringLiteral("# ") + channel->nameText();
    return _title ? _title->text() : QString();
}

}  // namespace tarvex

#include "moc_mobile_chat_page.cpp"
