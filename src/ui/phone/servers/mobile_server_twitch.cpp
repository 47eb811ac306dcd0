/*
 * Builds the page from a hint, a switch, a block of fields and a save button, then starts reading
 * the stored gate in the background. The switch decides whether the field block is shown, and
 * showFields reads the switch back, so the switch has to be set first. Loading, filling from the
 * account and saving are coroutines that may outlast the page; each holds a QPointer to it and
 * checks that pointer after its wait before touching a control.
 */
#include "ui/phone/servers/mobile_server_twitch.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include "app/detached_task.h"
#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_text_field.h"
#include "ui/components/tarvex_toggle.h"
#include "ui/phone/phone_parts.h"
#include "ui/phone/servers/server_page_parts.h"
#include "ui/settings/admin_parts.h"
#include "ui/settings/server_admin_flows.h"

namespace tarvex {

namespace {

QLabel* twitchHint(const QString& text) {
    QLabel* label = phoneLabel(text, TarvexTypography::caption(), &TarvexTheme::textSecondary, nullptr);
    label->setWordWrap(true);
    return label;
}

QWidget* twitchSwitchRow(const QString& title, const QString& text, TarvexToggle* toggle) {
    auto* texts = new QWidget();
    auto* column = new QVBoxLayout(texts);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(phoneLabel(title, TarvexTypography::body(), &TarvexTheme::textPrimary, nullptr));
    if (!text.isEmpty()) column->addWidget(twitchHint(text));
    auto* row = adminRow({texts, toggle}, 12);
    // Stretch 1 on the first item gives the texts the spare width and leaves the toggle at the end
    // of the row. The cast is unchecked, so it relies on adminRow using a QHBoxLayout.
    static_cast<QHBoxLayout*>(row->layout())->setStretch(0, 1);
    return row;
}

TarvexTextField* twitchField(const QString& placeholder, int maxLength, const QString& name) {
    TarvexTextField::Options options;
    options.placeholder = placeholder;
    options.maxLength = maxLength;
    options.showCounter = false;
    auto* f = new TarvexTextField(options);
    f->setObjectName(name);
    return f;
}

}  // namespace

MobileServerTwitch::MobileServerTwitch(AppState& state, const QString& serverId, QWidget* parent)
    : QWidget(parent), _state(state), _serverId(serverId) {
    QVBoxLayout* column = serverPageColumn(this, 10);
    column->addWidget(
        twitchHint(QStringLiteral("Gate join requests behind Twitch follow or subscription checks.")));
    // The callback goes through the member, which is assigned only after the toggle's constructor
    // returns. It stores the new value first because showFields reads it back.
    _enabled = new TarvexToggle(false, [this](bool on) {
        _enabled->setValue(on);
        showFields();
    });
    _enabled->setObjectName(QStringLiteral("twitchEnabled"));
    column->addWidget(twitchSwitchRow(QStringLiteral("Require Twitch verification"), QString(), _enabled));
    // One widget holds the fields so that a single setVisible call hides them together; their text
    // stays while they are hidden.
    _fields = new QWidget();
    auto* fields = new QVBoxLayout(_fields);
    fields->setContentsMargins(0, 0, 0, 0);
    fields->setSpacing(8);
    fields->addWidget(phoneLabel(QStringLiteral("Twitch channel ID"), TarvexTypography::body(),
                                 &TarvexTheme::textPrimary, nullptr));
    _channelId = twitchField(QStringLiteral("e.g. 123456789"), 32, QStringLiteral("twitchChannelId"));
    auto* fillButton = new TarvexButton(QStringLiteral("Fill from account"), TarvexButtonVariant::ghost,
                                        [this] { startDetached(fill()); });
    fillButton->setObjectName(QStringLiteral("twitchFill"));
    fields->addWidget(_channelId);
    fields->addWidget(fillButton, 0, Qt::AlignLeft);
    fields->addWidget(phoneLabel(QStringLiteral("Channel display name"), TarvexTypography::body(),
                                 &TarvexTheme::textPrimary, nullptr));
    _channelName =
        twitchField(QStringLiteral("e.g. coolStreamer123"), 64, QStringLiteral("twitchChannelName"));
    fields->addWidget(_channelName);
    fields->addWidget(phoneLabel(QStringLiteral("Minimum follow days"), TarvexTypography::body(),
                                 &TarvexTheme::textPrimary, nullptr));
    fields->addWidget(twitchHint(QStringLiteral("0 = just following.")));
    // Four characters at most, so the largest plain number is 9999. The value stays text on its
    // way into the gate.
    _days = twitchField(QStringLiteral("0"), 4, QStringLiteral("twitchMinDays"));
    _days->setText(QStringLiteral("0"));
    fields->addWidget(_days);
    _sub = new TarvexToggle(false, [this](bool on) { _sub->setValue(on); });
    _sub->setObjectName(QStringLiteral("twitchRequireSub"));
    _owner = new TarvexToggle(false, [this](bool on) { _owner->setValue(on); });
    _owner->setObjectName(QStringLiteral("twitchOwnerVerify"));
    fields->addWidget(twitchSwitchRow(QStringLiteral("Require subscription"),
                                      QStringLiteral("Members must be subscribed to your channel"), _sub));
    fields->addWidget(twitchSwitchRow(
        QStringLiteral("Owner-online verification"),
        QStringLiteral("Only you (the owner) can accept join requests, while you are online."), _owner));
    column->addWidget(_fields);
    _save = new TarvexButton(QStringLiteral("Save"), TarvexButtonVariant::filled,
                             [this] { startDetached(save()); });
    _save->setObjectName(QStringLiteral("twitchSave"));
    column->addWidget(_save);
    column->addStretch(1);
    // These two calls come last: a QCoro task runs at once up to its first wait, so the controls
    // that load fills must exist by then.
    showFields();
    startDetached(load());
}

void MobileServerTwitch::showFields() {
    _fields->setVisible(_enabled->value());
}

QCoro::Task<void> MobileServerTwitch::load() {
    QPointer<MobileServerTwitch> self(this);
    const std::optional<ServerTwitchGate> gate = co_await loadServerTwitch(_serverId);
    // Without a gate the page keeps its starting values: switch off, 0 days, empty channel.
    if (!self || !gate) co_return;
    _enabled->setValue(gate->enabled);
    _channelName->setText(gate->channelName);
    _channelId->setText(gate->channelId);
    _days->setText(gate->minFollowDays);
    _sub->setValue(gate->requireSub);
    _owner->setValue(gate->ownerVerify);
    showFields();
}

QCoro::Task<void> MobileServerTwitch::fill() {
    QPointer<MobileServerTwitch> self(this);
    const auto account = co_await ownTwitchAccount(QPointer<QWidget>(this));
    if (!self || !account) co_return;
    _channelId->setText(account->first);
    // The id is replaced each time, but a name already in the field wins: "abc" stays, while an
    // empty field takes the account's name.
    if (!account->second.isEmpty() && _channelName->text().isEmpty()) _channelName->setText(account->second);
}

QCoro::Task<void> MobileServerTwitch::save() {
    QPointer<MobileServerTwitch> self(this);
    // The disabled button marks a save in progress, so a second call ends here.
    if (!_save->isEnabled()) co_return;
    _save->setEnabled(false);
    // The values are read before the wait, hidden fields included, so later typing does not change
    // this save. They are positional: the channel name comes before the id, and swapping these
    // texts would go unnoticed by the compiler.
    ServerTwitchGate gate{_enabled->value(), _channelName->text(), _channelId->text(),
                          _days->text(),     _sub->value(),        _owner->value()};
    co_await saveServerTwitch(QPointer<QWidget>(this), &_state, _serverId, gate);
    if (self) _save->setEnabled(true);
}

}  // namespace tarvex

#include "moc_mobile_server_twitch.cpp"
