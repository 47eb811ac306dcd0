// The Devices category: this identity's devices, renaming, removing and syncing from them,
// linking a new device, and resetting the list to this device alone.

#include <QPointer>
#include <QVBoxLayout>
#include <algorithm>
#include <initializer_list>
#include <set>

#include "bridge/api/network.h"
#include "app/providers/app_state.h"
#include "app/providers/people/people_holders.h"
#include "devices_section.h"
#include "section_support.h"
#include "settings_controls.h"
#include "settings_dialogs.h"
#include "settings_hooks.h"
#include "settings_sections.h"
#include "theme/kit_scale.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_toast.h"
#include "tarvex/log_area.h"

namespace tarvex {

// One instance shared by the whole program and created on the first call. It is returned by
// reference so that hooks can be set on it; linkDevice may be empty, and linkDeviceButton tests it
// before calling.
SettingsHooks& settingsHooks() {
    static SettingsHooks hooks;
    return hooks;
}

// Decides which rows show without "Show all". A device with a label counts as active even when
// offline, so only offline devices without a label, other than this one, are hidden.
bool deviceIsActive(const MyDevice& d) {
    return d.online || d.isThisDevice || !d.label.isEmpty();
}

// A device without a label goes by its shortened peer id, in its row as well as in the
// confirmation texts.
QString deviceTitle(const MyDevice& d) {
    return d.label.isEmpty() ? shortenPeerId(d.peerId) : d.label;
}

namespace {

QString quoted(const QString& s) {
    return QStringLiteral("\"") + s + QStringLiteral("\"");
}

// Draws the devices from the state of the holders and keeps no copy of them: any change throws the
// rows away and builds them again. The row actions work on the core or the holders, and the list
// follows through their changed signal. _showAll is the one thing that has to survive a rebuild,
// so it is a member.
class DevicesList : public QWidget {
  public:
    explicit DevicesList(AppState& state) : _state(state) {
        setObjectName(QStringLiteral("devicesList"));
        new QVBoxLayout(this);
        layout()->setContentsMargins(0, 0, 0, 0);
        layout()->setSpacing(8);
        // The list follows the holders: a device linked, removed or renamed on another
        // installation shows here without reopening.
        for (StateHolder* holder : std::initializer_list<StateHolder*>{
                 &state.peersProvider(), &state.invisiblePeersProvider(), &deviceLinkProvider(state),
                 &deviceLabelProvider(state), &localDevicePeerIdProvider(state)})
            connect(holder, &StateHolder::changed, this, [this] { rebuild(); });
        // Shown: everything is read again.
        reload();
        startDetached(localDevicePeerIdProvider(state).refresh());
        // Draws what the holders have now, without waiting for the reads started above. Whatever
        // those change later arrives through the connections.
        rebuild();
    }

    // Only starts the read. The rows are redrawn when one of the connected holders reports a
    // change.
    void reload() { startDetached(refreshDevices(_state)); }

  private:
    void rebuild() {
        while (QLayoutItem* item = layout()->takeAt(0)) {
            // A rebuild can be set off from inside a row's own handler, so the widget is only
            // deleted once control is back in the event loop.
            if (item->widget()) item->widget()->deleteLater();
            delete item;
        }
        std::set<QString> seen;
        // Only the ids of the known peers are needed to work out the devices, so the peers
        // themselves are dropped here.
        for (const auto& [id, peer] : _state.peersProvider().state()) seen.insert(id);
        const std::vector<MyDevice> devices = myDevicesOf(
            deviceLinkProvider(_state).state(), deviceLabelProvider(_state).state(),
            localDevicePeerIdProvider(_state).state(), seen, _state.invisiblePeersProvider().state());
        // With one entry or none there is nothing to manage, so the caption stands alone, without
        // rows or a toggle.
        if (devices.size() < 2) {
            layout()->addWidget(
                settingsCaption(QStringLiteral("Only this device is linked to your identity. Link another "
                                               "below to sync your messages, friends and profile "
                                               "across devices.")));
            return;
        }
        layout()->addWidget(
            settingsCaption(QStringLiteral("Devices linked to your identity. Remove a device you no longer "
                                           "use or have lost. It can no longer read your "
                                           "messages once removed.")));
        // Counts the inactive devices whether or not they are drawn, so the toggle remains when
        // all are shown and can hide them again. With this device, a labelled offline one and an
        // unlabelled offline one, two rows appear and the button reads "Show all (1 offline)".
        int inactive = 0;
        for (const MyDevice& d : devices) {
            if (!deviceIsActive(d)) ++inactive;
            if (_showAll || deviceIsActive(d)) layout()->addWidget(row(d));
        }
        if (inactive > 0) {
            auto* more = new TarvexButton(_showAll ? QStringLiteral("Hide old devices")
                                                   : QStringLiteral("Show all (%1 offline)").arg(inactive),
                                          TarvexButtonVariant::ghost, [this] {
                                              _showAll = !_showAll;
                                              // Rebuilding removes this very button, so it is
                                              // queued until the press has been handled. With the
                                              // list as context object, the queued call is dropped
                                              // if the list is destroyed first.
                                              QMetaObject::invokeMethod(
                                                  this, [this] { rebuild(); }, Qt::QueuedConnection);
                                          });
            more->setObjectName(QStringLiteral("devices:showAll"));
            layout()->addWidget(more);
        }
    }

    // Builds one row: icon, title over a caption with the short id and online state, then the
    // buttons. This device gets only the rename button, since it can neither be synced from nor
    // removed here.
    QWidget* row(const MyDevice& d) {
        std::vector<QWidget*> parts{new SettingsIcon(KitIcon::monitor, 18)};
        auto* texts = new QWidget();
        auto* column = new QVBoxLayout(texts);
        column->setContentsMargins(0, 0, 0, 0);
        std::vector<QWidget*> title{new SettingsText(deviceTitle(d), 13, SettingsInk::primary, 600, false)};
        if (d.isThisDevice)
            title.push_back(
                new SettingsText(QStringLiteral("This device"), 9, SettingsInk::accent, 700, false));
        title.push_back(settingsStretch());
        column->addWidget(settingsRow(title, 4));
        column->addWidget(settingsCaption(shortenPeerId(d.peerId) + QStringLiteral(" · ") +
                                          (d.online ? QStringLiteral("online") : QStringLiteral("offline"))));
        // Takes up the spare width, which keeps the buttons together at the end of the row.
        texts->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        parts.push_back(texts);
        // The handlers hold this guarded pointer and their own copy of d, because the vector that
        // d refers to is gone once rebuild returns.
        QPointer<DevicesList> self(this);
        // These buttons show only an icon, so the tip also serves as the accessible name and as
        // the object name by which a button can be found.
        const auto button = [](const QString& tip, KitIcon icon, std::function<void()> onPress) {
            auto* b = new TarvexButton(QString(), TarvexButtonVariant::ghost, std::move(onPress));
            b->setIcon(icon);
            b->setCompact(true);
            b->setToolTip(tip);
            b->setAccessibleName(tip);
            b->setObjectName(tip);
            return b;
        };
        // Sync is in the accent while the device is online; rename is quiet, remove in danger.
        if (!d.isThisDevice) {
            TarvexButton* sync = button(QStringLiteral("Sync servers & friends from this device"),
                                        KitIcon::network, [self, d] {
                                            if (self) startDetached(syncFrom(self, d));
                                        });
            // An offline device keeps its sync button, drawn quiet; syncFrom turns the request
            // down after the confirmation.
            sync->setQuiet(!d.online);
            parts.push_back(sync);
        }
        TarvexButton* renaming = button(QStringLiteral("Rename device"), KitIcon::settings, [self, d] {
            if (self) startDetached(rename(self, d));
        });
        renaming->setQuiet(true);
        parts.push_back(renaming);
        if (!d.isThisDevice) {
            TarvexButton* removing = button(QStringLiteral("Remove device"), KitIcon::trash, [self, d] {
                if (self) startDetached(remove(self, d));
            });
            removing->setDestructive(true);
            parts.push_back(removing);
        }
        auto* r = settingsRow(parts);
        // Named by the peer id and not by the title, so renaming a device does not change the name
        // of its row.
        r->setObjectName(QStringLiteral("device:") + d.peerId);
        return r;
    }

    // Static, with its arguments by value, like the two coroutines below: they are kept with the
    // suspended coroutine, whereas a captured this would dangle if the list were destroyed while
    // the question is open.
    static QCoro::Task<void> remove(QPointer<DevicesList> self, MyDevice d) {
        const bool yes =
            co_await askConfirm(self, QStringLiteral("Remove this device?"),
                                QStringLiteral("This permanently removes ") + quoted(deviceTitle(d)) +
                                    QStringLiteral(" from your identity. It will stop receiving your "
                                                   "messages and is removed from your servers. "
                                                   "This cannot be undone from the removed device."),
                                QStringLiteral("Remove device"), true);
        if (!yes || !self) co_return;
        try {
            auto revoking = api::revokeDevice(d.peerId.toStdString());
            co_await revoking;
            TarvexToast::show(self, QStringLiteral("Device removed"), TarvexToastType::success);
            // Reads the devices again only after the revocation succeeded; a failure shows its
            // message and starts no new read.
            if (self) self->reload();
        } catch (const std::exception& e) {
            TarvexToast::show(self, QStringLiteral("Failed to remove: ") + QString::fromUtf8(e.what()),
                              TarvexToastType::error);
        }
    }

    static QCoro::Task<void> rename(QPointer<DevicesList> self, MyDevice d) {
        const auto text = co_await askTextDialog(self, QStringLiteral("Rename device"), d.label,
                                                 QStringLiteral("e.g. My Pixel"), QStringLiteral("Save"));
        // Cancelling gives no text and ends here. Blank text goes on: "  " is trimmed to an empty
        // label, and for an empty label deviceTitle shows the shortened id.
        if (!text || !self) co_return;
        // Shown at once; a label the core cannot keep is logged by the holder.
        auto labelling = deviceLabelProvider(self->_state).setLabel(d.peerId, text->trimmed());
        co_await labelling;
    }

    static QCoro::Task<void> syncFrom(QPointer<DevicesList> self, MyDevice d) {
        // Made once from the copied device, so the question and the later toasts name it alike
        // even if it is renamed meanwhile.
        const QString title = quoted(deviceTitle(d));
        const bool yes = co_await askConfirm(
            self, QStringLiteral("Sync from this device?"),
            QStringLiteral("Pull servers and friends FROM ") + title +
                QStringLiteral(" onto THIS device. Use this if a server or friend exists on ") + title +
                QStringLiteral(" but is missing here. It only adds what's missing. Nothing is removed, and "
                               "your messages are unaffected.\n\n") +
                title + QStringLiteral(" must be online."),
            QStringLiteral("Sync now"));
        if (!yes || !self) co_return;
        // d was copied when the row was built, so this tests the same online state that the row
        // showed when it was pressed.
        if (!d.online) {
            TarvexToast::show(self, title + QStringLiteral(" is offline. Bring it online first"),
                              TarvexToastType::error);
            co_return;
        }
        try {
            auto syncing = api::requestStateSync(d.peerId.toStdString());
            co_await syncing;
            TarvexToast::show(self, QStringLiteral("Syncing from ") + title + QStringLiteral("…"),
                              TarvexToastType::info);
        } catch (const std::exception& e) {
            TarvexToast::show(self, QStringLiteral("Sync failed: ") + QString::fromUtf8(e.what()),
                              TarvexToastType::error);
        }
    }

    AppState& _state;
    bool _showAll = false;
};

// Works on any widget and not just on a DevicesList, because the button that starts it sits on
// another card. The state is held by reference across the awaits and has to outlive them.
QCoro::Task<void> resetDevices(QPointer<QWidget> where, AppState& state) {
    const bool yes =
        co_await askConfirm(where, QStringLiteral("Reset device list?"),
                            QStringLiteral("This permanently removes ALL your other linked devices, not just "
                                           "this one. Each is signed out and wiped, "
                                           "and your friends stop seeing them. Only this device stays. To "
                                           "use another device again, link it fresh.\n\n"
                                           "Use this to clean up leftover or ghost devices."),
                            QStringLiteral("Reset"), true);
    // Nothing is reset when the user declines or when the button that asked is gone before the
    // answer comes.
    if (!yes || !where) co_return;
    try {
        auto resetting = api::resetDeviceLists();
        co_await resetting;
        TarvexToast::show(where, QStringLiteral("Device list reset. All other devices were removed."),
                          TarvexToastType::success);
        // There is no list at hand to call reload on, so the read is started directly; a list on
        // screen follows through its holders.
        startDetached(refreshDevices(state));
    } catch (const std::exception& e) {
        TarvexToast::show(where, QStringLiteral("Reset failed: ") + QString::fromUtf8(e.what()),
                          TarvexToastType::error);
    }
}

}  // namespace

QWidget* buildDevicesList(AppState& state) {
    return new DevicesList(state);
}

TarvexButton* linkDeviceButton(AppState& state) {
    // The handler runs long after this function has returned, so it keeps the address of the
    // state, which has to outlive the button.
    AppState* s = &state;
    // Created without a handler, because the handler needs a guarded pointer to the button, and
    // that exists only afterwards.
    auto* link = new TarvexButton(QStringLiteral("Link a device"), TarvexButtonVariant::filled, {});
    QPointer<TarvexButton> linkRef(link);
    link->setOnPress([s, linkRef] {
        // Without a linkDevice hook a press does nothing. The button itself is passed along as the
        // widget the linking starts from.
        if (linkRef && settingsHooks().linkDevice) settingsHooks().linkDevice(linkRef, *s);
    });
    link->setIcon(KitIcon::monitor);
    link->setObjectName(QStringLiteral("devices:link"));
    return link;
}

TarvexButton* resetDeviceListButton(AppState& state) {
    auto* reset = new TarvexButton(QStringLiteral("Reset device list"), TarvexButtonVariant::outline, {});
    // As with the link button, the handler is set after construction so that it can refer to the
    // button without keeping a bare pointer to it.
    QPointer<TarvexButton> resetRef(reset);
    AppState* s = &state;
    reset->setOnPress([resetRef, s] {
        // resetDevices wraps the pointer in a guard of its own, so the button may disappear while
        // the confirmation is open.
        startDetached(resetDevices(resetRef.data(), *s), logs::app(u"Device reset failed: "));
    });
    reset->setObjectName(QStringLiteral("devices:reset"));
    return reset;
}

QString linkDeviceText() {
    return QStringLiteral(
        "Link another device to this identity. Show a code here, then enter it on your other "
        "(empty) device to copy your messages, friends and profile across. Keep both devices "
        "online during the transfer.");
}

QString resetDeviceListText() {
    return QStringLiteral(
        "If leftover or ghost devices still show as linked, reset the device list. This "
        "permanently removes ALL your other devices (they get signed out and your friends "
        "drop them); only this device remains. Re-link any device you still want.");
}

// Puts the list, linking and the reset on three cards, from everyday use down to the most drastic
// step. The navigator has no name because nothing here opens another page.
QWidget* buildDevicesSection(AppState& state, ShellNavigator*) {
    auto* yours = new SettingsCard(QStringLiteral("Your Devices"), {buildDevicesList(state)});
    auto* linkCard = new SettingsCard(QStringLiteral("Link a Device"), {settingsCaption(linkDeviceText())});
    linkCard->addGap(8);
    // The stretch after the button takes the rest of the row, so the button keeps to the left
    // instead of filling the card.
    linkCard->add(settingsRow({linkDeviceButton(state), settingsStretch()}));
    auto* maintenance =
        new SettingsCard(QStringLiteral("Maintenance"), {settingsCaption(resetDeviceListText())});
    maintenance->addGap(8);
    maintenance->add(settingsRow({resetDeviceListButton(state), settingsStretch()}));
    return settingsCardList({yours, linkCard, maintenance});
}

}  // namespace tarvex
