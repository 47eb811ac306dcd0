#pragma once
// The guides panel opened by the rail's and the friends bar's "Help": the modules of the guides
// manifest with their lessons, a search over the lesson titles and one lesson at a time as its
// sections (an optional picture and Markdown), from the manifest packaged with the application.
// Its state (query, open lesson, expanded modules) lives as long as the panel. The desktop shows it
// in its guides column, the phone as a settings page.

#include <QSet>
#include <QWidget>
#include <functional>
#include <optional>

#include "app/providers/shell/guides_notifier.h"

class QVBoxLayout;

namespace tarvex {

class TarvexTextField;

class HelpResourceCenter : public QWidget {
    Q_OBJECT
  public:
    // With `onClose` the header carries a "Close" button that calls it.
    explicit HelpResourceCenter(std::function<void()> onClose = {}, QWidget* parent = nullptr);

    void setQuery(const QString& query);
    void openLesson(const GuidesLesson& lesson);
    void closeLesson();
    void toggleModule(const QString& id);
    bool isExpanded(const QString& id) const { return _expanded.contains(id); }
    std::optional<GuidesLesson> openedLesson() const { return _lesson; }
    QString query() const { return _query; }

  private:
    void rebuild();
    QWidget* lists(const GuidesManifest& manifest);
    QWidget* lessonView(const GuidesLesson& lesson);

    std::function<void()> _onClose;
    QVBoxLayout* _column;
    QWidget* _content = nullptr;
    TarvexTextField* _search = nullptr;
    QWidget* _body = nullptr;
    QString _query;
    std::optional<GuidesLesson> _lesson;
    QSet<QString> _expanded;
    bool _firstModuleOpened = false;
};

}  // namespace tarvex
