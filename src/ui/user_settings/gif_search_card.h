#pragma once
// The "GIF Search" card of the network section: how GIF search reaches the catalogue (a proxy, a
// self-hosted copy of it, or directly with the user's own key), the content rating, autoplay and,
// in direct mode, the hosts GIF images may come from. Every value lives in `GifSettings`; the card
// edits a buffer per value, saves it through the holder's setter and reports the outcome.

#include <qcoro/qcorotask.h>

#include <QStringList>
#include <functional>

#include "settings_controls.h"

namespace tarvex {

class AppState;
class SettingsText;
class TarvexButton;
class TarvexTextField;

class GifProxySettingsCard : public SettingsCard {
    Q_OBJECT
  public:
    explicit GifProxySettingsCard(AppState& state, QWidget* parent = nullptr);

    bool advancedOpen() const { return _advancedOpen; }
    // The blocked hosts shown under the allowed ones (the core's, minus the allowed).
    QStringList shownBlockedHosts() const;

  private:
    enum class Value { proxy, key, hosts };
    using Setter = std::function<QCoro::Task<void>()>;

    void sync();
    void rebuildRating();
    void rebuildBlocked();
    void toggleAdvanced();
    void saveValue(Value value, Setter setter, QString info, QString error);
    QCoro::Task<void> loadRatings();
    QCoro::Task<void> loadBlocked();
    bool& savingFlag(Value value);
    QString currentText(Value value) const;
    TarvexTextField* field(Value value) const;

    AppState& _state;
    bool _savingProxy = false;
    bool _savingKey = false;
    bool _savingHosts = false;
    bool _advancedOpen = false;
    bool _keyShown = false;
    QStringList _ratings{QStringLiteral("pg-13")};
    QStringList _blocked;

    SettingsText* _caption = nullptr;
    QWidget* _ratingBox = nullptr;
    TarvexButton* _advancedLink = nullptr;
    QWidget* _advanced = nullptr;
    TarvexTextField* _keyField = nullptr;
    TarvexButton* _showKey = nullptr;
    TarvexButton* _saveKey = nullptr;
    TarvexButton* _removeKey = nullptr;
    QWidget* _hostsBlock = nullptr;
    TarvexTextField* _hostsField = nullptr;
    TarvexButton* _saveHosts = nullptr;
    QWidget* _blockedBox = nullptr;
    TarvexTextField* _proxyField = nullptr;
    TarvexButton* _saveProxy = nullptr;
    TarvexButton* _resetProxy = nullptr;
};

}  // namespace tarvex
