#pragma once
// One content share with what can be done to it now: follow or cancel a download, copy the link
// of a seeded file, show it in its folder, switch seeding, retry a failed download, remove it.
// The card keeps no state: the dashboard builds a new one from each new share record.

#include <QWidget>

#include "app/providers/media/share_tab_notifier.h"

namespace tarvex {

class AppState;

class ShareCard : public QWidget {
    Q_OBJECT
  public:
    ShareCard(AppState& state, ShareItemState item, QWidget* parent = nullptr);

    // Byte counts as every file size reads: B, KB and MB with one decimal, GB with two.
    static QString formatSize(qint64 bytes);
    // "1 seed", "0 seeds", "2 peers" ...
    static QString countText(int count, const char* one, const char* many);

    const ShareItemState& item() const { return _item; }

  private:
    void confirmRemove();

    AppState& _state;
    ShareItemState _item;
};

// The download body's line: chunks, seeds and peers (the speed follows in the accent colour).
QString shareDownloadLine(const ShareItemState& item);
QString shareSeedingLine(const ShareItemState& item);

}  // namespace tarvex
