/*
 * Keeps one server's labels and the set of them the user wears, and sends changes to them through
 * the API. The public calls start detached coroutines and return at once; results arrive later
 * through the `changed` callback or an error toast. Putting a label on or off adjusts the local
 * set once the request succeeds, while creating, editing and deleting go through runChange, which
 * loads everything again. The editor may be destroyed while a request runs, so the coroutines that
 * touch it afterwards hold a QPointer and test it first.
 */
#include "server_labels_editor.h"

#include <QPointer>

#include "admin_parts.h"
#include "app/detached_task.h"
#include "app/models/qt_text.h"
#include "app/providers/app_state.h"
#include "bridge/api/crdt.h"
#include "ui/components/flow_layout.h"
#include "ui/components/label_chip.h"
#include "ui/components/tarvex_toast.h"

namespace tarvex {

ServerLabelsEditor::ServerLabelsEditor(AppState& state, QString serverId, QWidget* context,
                                       std::function<void()> changed)
    : QObject(context),
      _state(state),
      _serverId(std::move(serverId)),
      _context(context),
      _changed(std::move(changed)) {}

// wears() is read once per chip, while the chip is built, so the caller has to build new chips
// when `changed` runs. The returned widget has no parent: the caller must place it in one or
// delete it.
QWidget* ownLabelChips(ServerLabelsEditor& editor, const LabelList& labels, const QString& namePrefix) {
    auto* chips = new QWidget();
    auto* flow = new FlowLayout(chips, 8, 8);
    // The chips are not children of the editor and can outlive it; a tap then finds a null pointer
    // and does nothing.
    QPointer<ServerLabelsEditor> guarded(&editor);
    for (const auto& l : labels) {
        const QString id = q(l.labelId);
        auto* chip = new LabelChip({id, q(l.name), q(l.color), l.isAccess}, editor.wears(id), l.isAccess,
                                   [guarded, id, access = l.isAccess] {
                                       if (guarded) guarded->toggleOwn(id, access);
                                   });
        chip->setObjectName(namePrefix + q(l.name));
        if (l.isAccess) chip->setToolTip(QStringLiteral("Access labels are assigned by staff"));
        flow->addWidget(chip);
    }
    return chips;
}

void ServerLabelsEditor::reload() {
    startDetached(load());
}

void ServerLabelsEditor::toggleOwn(const QString& labelId, bool access) {
    if (access) {
        TarvexToast::show(_context, QStringLiteral("Access labels are assigned by staff"),
                          TarvexToastType::info);
        return;
    }
    startDetached(runToggle(labelId));
}

void ServerLabelsEditor::save(std::optional<QString> labelId, LabelDraft draft) {
    startDetached(runSave(std::move(labelId), std::move(draft)));
}

void ServerLabelsEditor::remove(const QString& labelId) {
    startDetached(runRemove(labelId));
}

// Both replies must be in before either field is set, so `_labels` and `_mine` change together. A
// failure leaves an empty list instead of null, which ends the loading state, and `_mine` keeps
// its earlier value.
QCoro::Task<void> ServerLabelsEditor::load() {
    QPointer<ServerLabelsEditor> self(this);
    const std::string serverId = _serverId.toStdString();
    try {
        auto labelsReading = api::getServerLabels(serverId);
        const LabelList labels = co_await labelsReading;
        auto membersReading = api::getServerMembers(serverId);
        const auto members = co_await membersReading;
        if (!self) co_return;
        const QString own = _state.identityProvider().state().ownId();
        QSet<QString> mine;
        for (const auto& m : members) {
            // A user who is not in the member list ends up with an empty set, so wears() is false
            // for each label.
            if (q(m.peerId) != own) continue;
            for (const auto& l : m.labels) mine.insert(q(l.labelId));
            break;
        }
        _labels = labels;
        _mine = mine;
    } catch (const std::exception&) {
        if (!self) co_return;
        _labels = LabelList{};
    }
    _changed();
}

// The id is taken by value because the caller's reference may end before the request does.
QCoro::Task<void> ServerLabelsEditor::runToggle(QString labelId) {
    QPointer<ServerLabelsEditor> self(this);
    QPointer<QWidget> context(_context);
    const QString own = _state.identityProvider().state().ownId();
    if (own.isEmpty()) co_return;
    // Read before the request, so the local update below matches the request that was sent even if
    // a load replaces `_mine` meanwhile.
    const bool had = _mine.contains(labelId);
    try {
        const std::string server = _serverId.toStdString();
        if (had) {
            auto running = api::unassignLabel(server, labelId.toStdString(), own.toStdString());
            co_await running;
        } else {
            auto running = api::assignLabel(server, labelId.toStdString(), own.toStdString());
            co_await running;
        }
    } catch (const std::exception& e) {
        adminToast(context, QStringLiteral("Failed: ") + QString::fromUtf8(e.what()), TarvexToastType::error);
        co_return;
    }
    if (!self) co_return;
    if (had)
        _mine.remove(labelId);
    else
        _mine.insert(labelId);
    _changed();
}

// Without a `labelId` a label is created, with one it is updated. A name of spaces alone trims to
// empty and ends here, with nothing sent.
QCoro::Task<void> ServerLabelsEditor::runSave(std::optional<QString> labelId, LabelDraft draft) {
    const QString name = draft.name.trimmed();
    if (name.isEmpty()) co_return;
    const std::string server = _serverId.toStdString(), colour = labelColourText(draft.colour).toStdString();
    if (labelId) {
        auto call =
            api::updateLabel(server, labelId->toStdString(), name.toStdString(), colour, draft.access);
        co_await runChange(std::move(call));
    } else {
        auto call = api::createLabel(server, name.toStdString(), colour, draft.access);
        co_await runChange(std::move(call));
    }
}

QCoro::Task<void> ServerLabelsEditor::runRemove(QString labelId) {
    auto call = api::deleteLabel(_serverId.toStdString(), labelId.toStdString());
    co_await runChange(std::move(call));
}

// A refusal says so; a change made is read again once the core has settled it.
QCoro::Task<void> ServerLabelsEditor::runChange(QCoro::Task<wire::Unit> call) {
    // Both pointers are taken before the first wait, while `this` still exists.
    QPointer<ServerLabelsEditor> self(this);
    QPointer<QWidget> context(_context);
    try {
        co_await call;
    } catch (const std::exception& e) {
        adminToast(context, QStringLiteral("Failed: ") + QString::fromUtf8(e.what()), TarvexToastType::error);
        co_return;
    }
    co_await pauseMs(100);
    if (self) reload();
}

}  // namespace tarvex
