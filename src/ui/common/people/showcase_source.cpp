/*
 * Keeps one person's board text and showcase media in step with the profile holder. When the
 * holder changes, the new board text is compared with the last one seen, and only a difference
 * starts a new media read and emits boardChanged. The read runs as a detached coroutine that hands
 * its answer back through a callback, and that callback decides whether the answer still counts.
 */
#include "ui/common/people/showcase_source.h"

#include <QPointer>

#include "app/detached_task.h"
#include "app/providers/app_state.h"
#include "bridge/api/showcase.h"
#include "tarvex/log_area.h"

namespace tarvex {

namespace {

ShowcaseAssets showcaseAssetMap(const wire::List<wire::ShowcaseAsset>& list) {
    ShowcaseAssets out;
    for (const wire::ShowcaseAsset& asset : list)
        out[asset.hash] = std::string(reinterpret_cast<const char*>(asset.bytes.data()), asset.bytes.size());
    return out;
}

// The arguments are taken by value since the coroutine runs on after its caller has returned.
// `source` is tested after the wait because the object may be deleted meanwhile.
QCoro::Task<void> readShowcaseAssets(QPointer<ShowcaseSource> source, std::string peerId,
                                     std::function<void(ShowcaseAssets)> done) {
    try {
        auto reading = api::getShowcaseAssets(peerId);
        const auto list = co_await reading;
        if (source) done(showcaseAssetMap(list));
    } catch (const std::exception& e) {
        logs::app.warning() << "Showcase media read failed: " + QString::fromUtf8(e.what());
    }
}

}  // namespace

ShowcaseSource::ShowcaseSource(AppState& state, QString peerId, QObject* parent)
    : QObject(parent), _state(state), _peerId(std::move(peerId)), _board(boardText()) {
    connect(&state.profileProvider(), &StateHolder::changed, this, [this] {
        std::string board = boardText();
        if (board == _board) return;
        _board = std::move(board);
        readAssets();
        emit boardChanged();
    });
    readAssets();
}

std::string ShowcaseSource::boardText() const {
    const UserProfile* profile = _state.profileProvider().find(_peerId.toStdString());
    return profile ? profile->showcaseBoard : std::string();
}

ShowcaseBoard ShowcaseSource::board() const {
    return ShowcaseBoard::decode(boardText());
}

// If reads 1 and 2 are both under way and 1 answers last, `read` is 1 while `_reads` is 2, so
// answer 1 is ignored.
void ShowcaseSource::readAssets() {
    const quint64 read = ++_reads;
    QPointer<ShowcaseSource> self(this);
    startDetached(readShowcaseAssets(self, _peerId.toStdString(), [self, read](ShowcaseAssets assets) {
        if (!self || read != self->_reads || assets == self->_assets) return;
        self->_assets = std::move(assets);
        emit self->assetsChanged();
    }));
}

}  // namespace tarvex

#include "moc_showcase_source.cpp"
