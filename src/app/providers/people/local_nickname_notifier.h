#pragma once
// The private names the user gave other peers, kept only on this installation under
// "local_nicknames" (a compact JSON object of peer id to nickname). After every load and change
// the whole map goes to the profile names' nickname table, where every display name looks first.

#include <qcoro/qcorotask.h>
#include <QString>
#include <map>

#include "app/providers/base/state_holder.h"

namespace tarvex {

class LocalNicknameNotifier : public StateNotifier<std::map<QString, QString>> {
    Q_OBJECT
  public:
    static constexpr const char* kSettingKey = "local_nicknames";

    using StateNotifier::StateNotifier;

    // Never fails; a broken stored value is logged and ignored.
    QCoro::Task<void> loadAll();
    // An empty nickname removes the peer's entry; any other is kept as given, spaces included.
    // The change shows at once; a failed save is logged and reaches the caller.
    QCoro::Task<void> setNickname(QString peerId, QString nickname);

    std::optional<QString> nicknameOf(const QString& peerId) const;

  private:
    void publish(std::map<QString, QString> next);
};

}  // namespace tarvex
