/*
 * Keeps factories, openers and descriptions in separate maps keyed by route kind. build() tries
 * the factory and falls back to a placeholder filled from the description. It does not consult the
 * openers: a caller fetches one with opener() and runs it itself.
 */
#include "screen_registry.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>
#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"
#include "ui/components/centred_label.h"

namespace tarvex {

namespace {}  // namespace

// Registering a kind again replaces its earlier factory.
void ScreenRegistry::add(RouteKind kind, Factory factory) {
    _factories[kind] = std::move(factory);
}

void ScreenRegistry::addOpener(RouteKind kind, Opener opener) {
    _openers[kind] = std::move(opener);
}

// The pointer leads into the map's own node, so it stays valid when other kinds are added.
const ScreenRegistry::Opener* ScreenRegistry::opener(RouteKind kind) const {
    const auto it = _openers.find(kind);
    return it == _openers.end() ? nullptr : &it->second;
}

void ScreenRegistry::describe(RouteKind kind, RouteDescription description) {
    _descriptions[kind] = std::move(description);
}

const RouteDescription* ScreenRegistry::description(RouteKind kind) const {
    const auto it = _descriptions.find(kind);
    return it == _descriptions.end() ? nullptr : &it->second;
}

// A kind with only an opener gets a placeholder here, although has() is true for it. A name set by
// the factory is kept; otherwise the widget is named after its kind.
QWidget* ScreenRegistry::build(const ScreenRoute& route, ScreenContext& context) const {
    if (const auto it = _factories.find(route.kind); it != _factories.end()) {
        if (QWidget* made = it->second(route, context)) {
            if (made->objectName().isEmpty()) made->setObjectName(routeKindName(route.kind));
            return made;
        }
    }
    return placeholder(route);
}

// The widget has no parent, so the caller takes ownership. Without a description the kind's name
// serves as the heading.
QWidget* ScreenRegistry::placeholder(const ScreenRoute& route) const {
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    auto* box = new QWidget();
    box->setObjectName(QStringLiteral("placeholder:") + routeKindName(route.kind));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(24, 24, 24, 24);
    column->addStretch(1);
    const RouteDescription* about = description(route.kind);
    const QString heading = about ? about->heading : routeKindName(route.kind);
    column->addWidget(centredLabel(heading, TarvexTypography::heading(), theme.textPrimary, box));
    if (about) {
        column->addSpacing(8);
        for (const QString& item : about->holds) {
            column->addWidget(centredLabel(item, TarvexTypography::body(), theme.textSecondary, box));
        }
    }
    column->addStretch(1);
    return box;
}

}  // namespace tarvex
