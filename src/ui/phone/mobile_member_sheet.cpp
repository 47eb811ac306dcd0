#include "ui/phone/mobile_member_sheet.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPointer>
#include <QVBoxLayout>
#include "app/detached_task.h"
#include "app/providers/app_state.h"
#include "shell/people/member_panel.h"
#include "tarvex/log_area.h"
#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"
#include "ui/components/kit_icon_view.h"
#include "ui/phone/phone_parts.h"
#include "ui/phone/phone_rules.h"
#include "ui/phone/phone_sheet.h"

namespace tarvex {

namespace {

// Drags the member sheet by its top (the handle and the title): the list's height follows the
// pointer between 30 % and 90 % of the window, and a release well below the lowest closes the
// sheet. The height is kept as a share of the window, so a resized window keeps the proportion.
class MemberSheetDragger : public QObject {
  public:
    MemberSheetDragger(PhoneSheet* sheet, QWidget* panel, std::initializer_list<QWidget*> grips)
        : QObject(panel), _sheet(sheet), _panel(panel) {
        for (QWidget* grip : grips) grip->installEventFilter(this);
        if (QWidget* window = sheet->parentWidget()) window->installEventFilter(this);
    }
    void apply() {
        QWidget* window = _sheet ? _sheet->parentWidget() : nullptr;
        const int height = window ? window->height() : 800;
        _panel->setFixedHeight(std::max(1, int(std::lround(height * _share))));
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        QWidget* window = _sheet ? _sheet->parentWidget() : nullptr;
        if (!window) return false;
        if (watched == window) {
            if (event->type() == QEvent::Resize) apply();
            return false;
        }
        auto* mouse = dynamic_cast<QMouseEvent*>(event);
        if (!mouse) return false;
        const int y = int(mouse->globalPosition().y());
        switch (event->type()) {
            case QEvent::MouseButtonPress:
                // The card's own pixels above the list (its handle), or the title.
                if (mouse->button() != Qt::LeftButton) return false;
                if (watched == _panel->parentWidget() && mouse->position().y() >= _panel->geometry().top())
                    return false;
                _from = y;
                _startHeight = _panel->height();
                return true;
            case QEvent::MouseMove: {
                if (!_from || !(mouse->buttons() & Qt::LeftButton)) return false;
                const MemberSheetDrag drag = memberSheetDrag(window->height(), _startHeight, y - *_from);
                _share = double(drag.height) / std::max(1, window->height());
                apply();
                return true;
            }
            case QEvent::MouseButtonRelease: {
                if (!_from || mouse->button() != Qt::LeftButton) return false;
                const MemberSheetDrag drag = memberSheetDrag(window->height(), _startHeight, y - *_from);
                _from.reset();
                if (drag.closes) _sheet->dismiss();
                return true;
            }
            default:
                return false;
        }
    }

  private:
    QPointer<PhoneSheet> _sheet;
    QWidget* _panel;
    double _share = kMemberSheetStart;
    std::optional<int> _from;
    int _startHeight = 0;
};

}  // namespace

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
    };
    fill();
    auto* dragger = new MemberSheetDragger(sheet, panel, {sheet->card(), title});
    dragger->apply();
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
