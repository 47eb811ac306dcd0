#pragma once
// The four kinds of entry a menu lists.

#include <QList>
#include <QString>
#include <functional>
#include <optional>
#include <variant>

#include "kit_icon.h"

class QWidget;

namespace tarvex {

struct TarvexMenuItem;
struct TarvexMenuDivider {};
struct TarvexMenuSection {
    QString caption;
};
struct TarvexMenuCustom {
    // Makes the view each time the menu rebuilds.
    std::function<QWidget*()> build;
};

using TarvexMenuEntry = std::variant<TarvexMenuItem, TarvexMenuDivider, TarvexMenuSection, TarvexMenuCustom>;

struct TarvexMenuItem {
    std::optional<KitIcon> icon;
    QString label;
    QString valueHint;
    std::function<void()> action;
    QList<TarvexMenuEntry> submenu;
    bool danger = false;
    bool checked = false;

    bool hasSubmenu() const { return !submenu.isEmpty(); }
    bool isEnabled() const { return static_cast<bool>(action) || hasSubmenu(); }
};

// Called again at every rebuild, so the entries follow live state while the menu is open.
using TarvexMenuBuilder = std::function<QList<TarvexMenuEntry>()>;

}  // namespace tarvex
