#pragma once
// The one application state container: created at start-up, it owns every state holder for the
// life of the process. Screens receive it and read the `xxxProvider` they need; holders reach one
// another through it.

#include <QObject>

namespace tarvex {

class AppState : public QObject {
    Q_OBJECT
public:
    explicit AppState(QObject* parent = nullptr);
    ~AppState() override;

    AppState(const AppState&) = delete;
    AppState& operator=(const AppState&) = delete;
};

}  // namespace tarvex
