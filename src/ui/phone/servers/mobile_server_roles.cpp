/*
 * Draws a card of permission switches for each configurable role and turns a flip into a change of
 * one bit in that role's mask. The viewer's own role comes from a watched holder and the masks
 * from a `RolePermissions` object; a report from either one rebuilds the page. A card therefore
 * shows the state at the time it was drawn and keeps none itself. While the masks are loading, a
 * spinner takes the place of the cards.
 */
#include "ui/phone/servers/mobile_server_roles.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/providers/app_state.h"
#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"
#include "ui/components/kit_icon_view.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_pressable.h"
#include "ui/components/tarvex_spinner.h"
#include "ui/components/tarvex_toggle.h"
#include "ui/phone/phone_parts.h"
#include "ui/phone/servers/server_page_parts.h"
#include "ui/phone/settings/phone_settings_parts.h"
#include "ui/settings/admin_parts.h"
#include "ui/settings/moderation_dialogs.h"
#include "ui/settings/role_permissions.h"

namespace tarvex {

namespace {

// A card outlined in the role's colour at 30 %, its header strip tinted with it at 8 %.
class RoleCardFrame : public QWidget {
  public:
    // The frame doesn't measure its header. The height given here has to match that of the header
    // widget laid over the strip, which is 44 for both in `roleCard()`.
    RoleCardFrame(const QColor& colour, int headerHeight) : _colour(colour), _header(headerHeight) {}
    void setHeaderHeight(int height) { _header = height; }

  protected:
    void paintEvent(QPaintEvent*) override {
        const double r = TarvexTheme::applicationTheme().radiusMd;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath outline;
        // A pen one pixel wide is centred on its path, so the path is inset by half a pixel to
        // keep the whole stroke inside the widget. On a card 300 wide it runs from 0.5 to 299.5,
        // and the stroke covers 0 to 300.
        outline.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), r, r);
        // The clip keeps the square strip inside the rounded corners. It has to be undone before
        // the outline is drawn, or it would cut off the outer half of the stroke.
        p.save();
        p.setClipPath(outline);
        p.fillRect(QRect(0, 0, width(), _header), withAlpha(_colour, 0.08));
        p.restore();
        p.setPen(QPen(withAlpha(_colour, 0.3), 1));
        p.drawPath(outline);
    }

  private:
    QColor _colour;
    int _header;
};

}  // namespace

MobileServerRoles::MobileServerRoles(AppState& state, const QString& serverId, QWidget* parent)
    : QWidget(parent) {
    _column = serverPageColumn(this, 16);
    _role = state.myRoleProvider().watch(serverId);
    connect(_role.get(), &StateHolder::changed, this, [this] { rebuild(); });
    // `rebuild()` reads this object, so it must exist before the first call. `load()` comes last,
    // when the page is already standing and can be redrawn by the callback.
    _permissions = new RolePermissions(serverId, this, [this] { rebuild(); });
    rebuild();
    _permissions->load();
}

void MobileServerRoles::rebuild() {
    clearPhoneLayout(_column);
    if (_permissions->loading()) {
        _column->addWidget(new TarvexSpinner(24, 3), 0, Qt::AlignHCenter);
        _column->addStretch(1);
        return;
    }
    // Until the viewer's role is known they count as "member". The role holder's change signal
    // then rebuilds the cards with the real role.
    const QString viewer = _role->state().valueOr(QStringLiteral("member"));
    for (const ConfigurableRole& card : kConfigurableRoles) {
        const QString role = QString::fromLatin1(card.role);
        _column->addWidget(
            roleCard(role, QColor(QString::fromLatin1(card.colour)), mayEditRole(viewer, role)));
    }
    _column->addStretch(1);
}

QWidget* MobileServerRoles::roleCard(const QString& role, const QColor& colour, bool editable) {
    auto* card = new RoleCardFrame(colour, 44);
    card->setObjectName(QStringLiteral("roleCard:") + role);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(12, 0, 12, 8);
    column->setSpacing(0);
    auto* header = new QWidget();
    header->setFixedHeight(44);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setSpacing(8);
    headerRow->addWidget(new KitIconView(roleIcon(role), colour, 16));
    headerRow->addWidget(phoneLabel(capitalisedRole(role), TarvexTypography::label().withWeight(600),
                                    ThemeInk::readable(colour, &TarvexTheme::surface), nullptr));
    headerRow->addStretch(1);
    if (editable) {
        auto* reset = new TarvexButton(QStringLiteral("Reset"), TarvexButtonVariant::ghost,
                                       [this, role] { _permissions->reset(role); });
        reset->setCompact(true);
        reset->setObjectName(QStringLiteral("roleReset:") + role);
        headerRow->addWidget(reset);
    }
    column->addWidget(header);
    // Each switch tests one bit of this mask. With a mask of binary 101, the bit 100 gives a
    // nonzero result and the switch is on, while the bit 010 gives 0 and it is off.
    const std::uint32_t mask = _permissions->mask(role);
    for (const PermissionBit& bit : kPermissionBits) {
        const bool on = (mask & bit.bit) != 0;
        const std::uint32_t value = bit.bit;
        auto* toggle = new TarvexToggle(on);
        toggle->setObjectName(QStringLiteral("perm:%1:%2").arg(role).arg(bit.bit));
        toggle->setAccessibleName(QString::fromLatin1(bit.phoneLabel));
        // The new value comes from the state the card was drawn with, not from the toggle's
        // argument, so a tap on the switch and a tap on the row ask for the same thing. The page
        // is redrawn when `_permissions` reports back.
        auto flip = [this, role, value, on] { _permissions->setBit(role, value, !on); };
        if (editable)
            toggle->setOnChanged([flip](bool) { flip(); });
        else
            toggle->setEnabled(false);
        auto* face = new QWidget();
        auto* line = new QHBoxLayout(face);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(12);
        line->addWidget(phoneElidedLabel(QString::fromLatin1(bit.phoneLabel), TarvexTypography::body(),
                                         &TarvexTheme::textPrimary),
                        1);
        line->addWidget(toggle);
        // On a read-only card the row gets an empty handler and is disabled along with its toggle,
        // so neither way can change the mask.
        auto* row = new TarvexPressable(
            face, {.onTap = editable ? std::function<void()>(flip) : std::function<void()>(),
                   .cornerRadius = 6,
                   .padding = QMargins(0, 8, 0, 8),
                   .disabled = !editable,
                   .semanticLabel = QString::fromLatin1(bit.phoneLabel)});
        column->addWidget(row);
    }
    return card;
}

}  // namespace tarvex

#include "moc_mobile_server_roles.cpp"
