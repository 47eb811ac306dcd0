#pragma once
// A person's showcase as every profile shows it: the board of their profile, from the profile
// holder, and their showcase media, read from the core when the source is made and again each
// time the board changes. An answer to an earlier read than the newest is dropped, and a failed
// read keeps the media there were (and is logged).

#include <QObject>
#include <QString>
#include <string>

#include "app/services/showcase_board.h"
#include "ui/common/people/profile_showcase.h"

namespace tarvex {

class AppState;

class ShowcaseSource : public QObject {
    Q_OBJECT
  public:
    ShowcaseSource(AppState& state, QString peerId, QObject* parent = nullptr);

    const QString& peerId() const { return _peerId; }
    // The board as the profile holds it now (empty without a profile or with unreadable text).
    ShowcaseBoard board() const;
    const ShowcaseAssets& assets() const { return _assets; }

  signals:
    // The profile's board text changed (the media are read again).
    void boardChanged();
    // The media of the newest read arrived, other than those there were.
    void assetsChanged();

  private:
    std::string boardText() const;
    void readAssets();

    AppState& _state;
    QString _peerId;
    std::string _board;
    ShowcaseAssets _assets;
    quint64 _reads = 0;
};

}  // namespace tarvex
