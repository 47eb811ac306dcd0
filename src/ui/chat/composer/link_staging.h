#pragma once
// The link the composer stages above its input: 600 ms after the last edit the first link in the
// text is looked at; an application link stages its card, a web link starts the core's preview
// fetch and stages the preview card. The fetched preview goes out with the message; a message
// sent before its preview arrived gets it attached once the fetch completes.

#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

#include "tarvex/wire/records.h"
#include "ui/chat/text/link_card_rules.h"

namespace tarvex {

// Asks for the preview of a web address; throws the core's refusal.
using PreviewFetcher = std::function<QCoro::Task<wire::LinkPreviewRef>(QString url)>;
// Attaches a preview to a sent message (none removes it); throws the core's refusal.
using PreviewAttacher =
    std::function<QCoro::Task<void>(QString messageId, std::optional<wire::LinkPreviewRef>)>;

// The core's fetch, which refuses local and private addresses.
PreviewFetcher corePreviewFetcher();

class LinkStager : public QObject {
    Q_OBJECT
  public:
    static constexpr std::chrono::milliseconds kDetectDelay{600};

    struct Hooks {
        std::function<bool()> previewsEnabled;
        std::function<QString()> currentText;
        PreviewFetcher fetch;
        PreviewAttacher attach;
    };
    // What a send takes from the staged link.
    struct SendPlan {
        std::optional<wire::LinkPreviewRef> preview;  // goes out with the message
        std::optional<QString> lateUrl;               // fetched and attached after the send
        bool fetchRunning = false;                    // the late URL's fetch is already under way
    };

    LinkStager(Hooks hooks, QObject* parent = nullptr);

    // Every edit of the composer restarts the wait.
    void textEdited();
    // The look at the text the wait ends with.
    void detect();
    void dismissPreview();
    void dismissAppLink();

    // Clears the staged link; the plan says what the message carries and what follows it.
    SendPlan takeForSend(const QString& sentText);
    // The message went out with `messageId`.
    void afterSend(const QString& messageId, const SendPlan& plan);

    void setFetcher(PreviewFetcher fetch) { _hooks.fetch = std::move(fetch); }

    const std::optional<QString>& stagedUrl() const { return _stagedUrl; }
    const std::optional<TarvexLink>& stagedLink() const { return _stagedLink; }
    const std::optional<wire::LinkPreviewRef>& stagedPreview() const { return _stagedPreview; }
    bool previewLoading() const { return _previewLoading; }
    const LatePreviewAttacher& latePreview() const { return _late; }
    bool waiting() const { return _debounce.isActive(); }

  signals:
    // The staged link or its preview changed.
    void changed();

  private:
    QCoro::Task<void> fetchPreview(QString url);
    void attachLate(const QString& messageId, const std::optional<wire::LinkPreviewRef>& preview);
    void clearStaged();

    Hooks _hooks;
    QTimer _debounce;
    std::optional<QString> _stagedUrl;
    std::optional<TarvexLink> _stagedLink;
    std::optional<wire::LinkPreviewRef> _stagedPreview;
    bool _previewLoading = false;
    LatePreviewAttacher _late;
};

}  // namespace tarvex
