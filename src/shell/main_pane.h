#pragma once
// The main pane: one of the dashboards, a tab, the server settings, a channel, a direct
// conversation or a placeholder, chosen by the shell's navigation state in a fixed order. The
// panes of the other areas are put in through `setContentFactory`; until one is given for a kind,
// a labelled placeholder stands in.

#include <QHash>
#include <QWidget>
#include <functional>
#include "core/models/channel_info.h"
#include "shell_rules.h"

class QVBoxLayout;

namespace tarvex {

struct MainPaneState {
    MainPaneInputs navigation;
    QHash<QString, ChannelInfo> visibleChannels;
    bool dockMode = false;
};

class MainPane : public QWidget {
    Q_OBJECT
public:
    using Factory = std::function<QWidget*(const MainPaneState&)>;

    explicit MainPane(QWidget* parent = nullptr);
    void setState(const MainPaneState& state);
    void setContentFactory(MainPaneContent kind, Factory factory);

    QString key() const { return _key; }
    QWidget* content() const { return _content; }
    // The texts of the current content, for placeholders.
    QStringList texts() const;

signals:
    void memberPanelToggleRequested();

private:
    QWidget* build();
    QWidget* channelPlaceholder(const std::optional<ChannelInfo>& channel);
    QWidget* centred(const QString& heading, const QString& line);

    MainPaneState _state;
    QString _key;
    QWidget* _content = nullptr;
    QVBoxLayout* _layout;
    QHash<int, Factory> _factories;
};

}  // namespace tarvex
