/*
 * Turns edits into a staged link through a single-shot timer, then fetches its preview in a
 * detached coroutine. The staged URL identifies the current link: a fetch result is staged only
 * while it still matches. Sending takes two steps, takeForSend before the message goes out and
 * afterSend once its id is known; a late preview is then matched to the message by URL.
 */
#include "ui/chat/composer/link_staging.h"

#include <QDebug>
#include <QPointer>

#include "bridge/api/network.h"
#include "app/detached_task.h"
#include "ui/chat/text/send_rules.h"
#include "tarvex/log_area.h"

namespace tarvex {

PreviewFetcher corePreviewFetcher() {
    return [](QString url) -> QCoro::Task<wire::LinkPreviewRef> {
        auto fetching = api::fetchLinkPreview(url.toStdString());
        co_return co_await fetching;
    };
}

LinkStager::LinkStager(Hooks hooks, QObject* parent) : QObject(parent), _hooks(std::move(hooks)) {
    _debounce.setSingleShot(true);
    _debounce.setInterval(kDetectDelay);
    connect(&_debounce, &QTimer::timeout, this, &LinkStager::detect);
}

void LinkStager::textEdited() {
    _debounce.start();
}

void LinkStager::clearStaged() {
    _stagedUrl.reset();
    _stagedLink.reset();
    _stagedPreview.reset();
    _previewLoading = false;
}

void LinkStager::detect() {
    // Switched off: nothing is looked at, and what was staged before stays.
    if (!_hooks.previewsEnabled()) return;
    const std::optional<QString> url = firstLinkIn(_hooks.currentText());
    // An edit elsewhere in the text leaves the first link equal, so its preview or running fetch
    // is kept. Two empty values are equal too, and plain text emits nothing.
    if (url == _stagedUrl) return;
    clearStaged();
    if (url) {
        _stagedUrl = url;
        if (const QList<TarvexLink> links = extractTarvexLinks(*url); !links.isEmpty()) {
            _stagedLink = links.first();
        } else {
            _previewLoading = true;
            startDetached(fetchPreview(*url));
        }
    }
    emit changed();
}

QCoro::Task<void> LinkStager::fetchPreview(QString url) {
    // The stager can be destroyed while the fetch is suspended, so no member is touched after the
    // await until this pointer is checked.
    QPointer<LinkStager> self(this);
    std::optional<wire::LinkPreviewRef> preview;
    try {
        auto fetching = _hooks.fetch(url);
        preview = co_await fetching;
    } catch (const std::exception& e) {
        logs::app.debug() << "Link preview fetch failed: " + QString::fromUtf8(e.what());
    }
    if (!self) co_return;
    // A message sent while this fetch ran gets its result (or, on failure, keeps none).
    const std::optional<QString> waiting = _late.claim(url);
    if (waiting && preview) attachLate(*waiting, preview);
    // Checked after the late claim because sending clears the staged URL. If the text moved from
    // link A to link B meanwhile, A's result stops here and B's loading state stays untouched.
    if (_stagedUrl != url) co_return;
    if (preview) {
        _stagedPreview = preview;
    } else {
        _stagedUrl.reset();
        _stagedPreview.reset();
    }
    _previewLoading = false;
    emit changed();
}

void LinkStager::attachLate(const QString& messageId, const std::optional<wire::LinkPreviewRef>& preview) {
    // The lambda captures nothing: its arguments are copied into the coroutine frame, so the
    // attach can outlive both the temporary lambda and the stager.
    startDetached([](PreviewAttacher attach, QString id,
                     std::optional<wire::LinkPreviewRef> preview) -> QCoro::Task<void> {
        try {
            auto attaching = attach(std::move(id), std::move(preview));
            co_await attaching;
        } catch (const std::exception& e) {
            logs::app.debug() << "Late link preview attach failed: " + QString::fromUtf8(e.what());
        }
    }(_hooks.attach, messageId, preview));
}

void LinkStager::dismissPreview() {
    // A pending look at the text would otherwise stage the dismissed link again.
    _debounce.stop();
    _stagedUrl.reset();
    _stagedPreview.reset();
    _previewLoading = false;
    emit changed();
}

void LinkStager::dismissAppLink() {
    _debounce.stop();
    _stagedUrl.reset();
    _stagedLink.reset();
    emit changed();
}

LinkStager::SendPlan LinkStager::takeForSend(const QString& sentText) {
    SendPlan plan;
    plan.preview = _stagedPreview;
    const bool loading = _previewLoading;
    plan.lateUrl = pendingPreviewUrl(
        {_stagedPreview.has_value(), _hooks.previewsEnabled(), loading, _stagedUrl, sentText},
        composerLinkPattern());
    // Compared before clearStaged wipes the URL. For a send 400 ms after the last edit of a fresh
    // text, nothing is staged or loading yet, so this is false and afterSend starts any late fetch
    // itself.
    plan.fetchRunning = loading && plan.lateUrl == _stagedUrl;
    _debounce.stop();
    const bool hadStaged = _stagedUrl.has_value();
    clearStaged();
    if (hadStaged) emit changed();
    return plan;
}

void LinkStager::afterSend(const QString& messageId, const SendPlan& plan) {
    if (!plan.lateUrl || messageId.isEmpty()) return;
    // Recorded before the fetch starts, since fetchPreview claims the message id by URL when it
    // finishes.
    _late.set(messageId, *plan.lateUrl);
    if (!plan.fetchRunning) startDetached(fetchPreview(*plan.lateUrl));
}

}  // namespace tarvex

#include "moc_link_staging.cpp"
