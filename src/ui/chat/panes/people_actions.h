#pragma once
// The dialogs about a person that the panes open (the nickname, verification, block, unblock and
// report dialogs live with the shell's people screens). The shell installs them at start; until
// then each does nothing.

#include <QString>
#include <functional>

class QWidget;

namespace tarvex {

class AppState;

struct PeopleActions {
    std::function<void(QWidget* context, AppState&, const QString& peerId, const QString& current)>
        setNickname;
    std::function<void(QWidget* context, AppState&, const QString& identity)> verify;
    std::function<void(QWidget* context, AppState&, const QString& name, const QString& identity)> block;
    std::function<void(QWidget* context, AppState&, const QString& identity)> unblock;
    std::function<void(QWidget* context, const QString& name, const QString& identity)> report;
};

PeopleActions& peopleActions();

}  // namespace tarvex
