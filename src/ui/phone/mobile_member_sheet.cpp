#include "ui/phone/mobile_member_sheet.h"

#include <QHBoxLayout>
#include <QVBoxLayout>
#include "app/detached_task.h"
#include "app/providers/app_state.h"
#include "shell/people/member_panel.h"
#include "tarvex/log_area.h"
#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"
#include "ui/components/kit_icon_view.h"
#include "ui/components/tarvex_ui_scale.h"
#include "ui/phone/phone_parts.h"
#include "ui/phone/phone_sheet.h"

namespace tarvex {

PhoneSheet* showMobileMemberPanel(QWidget* context, AppState& state, const QString& serverId,
                                  std::function<void(const QString& peerId)> onMember) {
    PhoneSheet* sheet = PhoneSheet::open(context, QStringLiteral("memberSheet"));
    if (!sheet) return nullptr;
    const TarvexTheme& theme = TarvexTheme::of(sheet);
    auto* title = new QWidget(sheet->card());
    auto* line = new QHBoxLayout(title);
    line->setContentsMargins(16, 0, 16, 8);
    line->setSpacing(8);
    line->addWidget(new KitIconView(KitIcon::people, theme.textSecondary, 18, title));
    QLabel* text = phoneLabel(QStringLiteral("Members"), TarvexTypography::body().withWeight(600),
                              theme.textPrimary, title);
    text->setObjectName(QStringLiteral("sheetTitle"));
    line->addWidget(text, 1);
    sheet->column()->addWidget(title);
    sheet->addRule();
    auto* panel = new MemberPanel(sheet->card());
    sheet->column()->addWidget(panel);
    // Watched for as long as the sheet is open.
    auto members = state.serverMembersProvider().watch(serverId);
    AppState* s = &state;
    const auto fill = [sheet, panel, s, serverId, members] {
        MemberPanelState view;
        fillServerMembers(*s, serverId, &members->state(), view);
        QWidget* window = sheet->parentWidget();
        view.width = window ? window->width() : 360;
        panel->setState(view);
        PanelScale::setFixedHeight(panel, window ? window->height() / 2 : 400);
    };
    fill();
    for (StateHolder* holder : std::initializer_list<StateHolder*>{
             members.get(), &state.onlineIdentitiesProvider(), &state.identityProvider(),
             &state.profileProvider(), &state.syncingPeersProvider(), &state.collapsedMemberGroupsProvider(),
             &state.invisibleModeProvider()})
        QObject::connect(holder, &StateHolder::changed, panel, fill);
    QObject::connect(
        panel, &MemberPanel::groupToggled, panel, [s](const QString& server, const QString& label) {
            startDetached(
                s->collapsedMemberGroupsProvider().toggle(server.toStdString(), label.toStdString()),
                logs::app(u"Folding a member group failed: "));
        });
    QObject::connect(panel, &MemberPanel::memberPressed, panel,
                     [onMember = std::move(onMember)](const QString& peerId, const QString&) {
                         if (onMember) onMember(peerId);
                     });
    sheet->present();
    return sheet;
}

}  // namespace tarvex
