#pragma once
// The Archive tab's lists of stored conversations: the direct ones (with the group the user hid,
// opened and closed by its header) and the channels by server. A tap opens the conversation's
// page; a held press its sheet (the export, and hiding a direct one); a server's header exports
// the whole server.

#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>
#include <functional>
#include <memory>

#include "app/providers/archive/archive_records.h"
#include "app/providers/base/future_notifier.h"
#include "ui/components/kit_icon.h"
#include "ui/phone/archive/phone_archive_routes.h"

class QVariantAnimation;
class QVBoxLayout;

namespace tarvex {

class AppState;
class HiddenChevron;

// The hidden group opens and closes over this long (at once while motion is reduced): its rows'
// height, and the header's chevron a quarter turn.
inline constexpr int kHiddenGroupMs = 150;

class MobileDmList : public QWidget {
    Q_OBJECT
  public:
    // `onToggle` hears the group's new state (the view that holds the list keeps it).
    MobileDmList(AppState& state, PhoneArchiveLinks links, bool showHidden,
                 std::function<void(bool)> onToggle, QWidget* parent = nullptr);
    // The sheet of a listed conversation.
    void showSheet(const ArchiveDmEntry& entry, bool hidden);
    bool showsHidden() const { return _showHidden; }
    // The block of hidden rows (its height runs to zero while the group is closed).
    QWidget* hiddenBlock() const { return _hiddenBlock; }

  private:
    void rebuild();
    void toggleHidden();
    QWidget* row(const ArchiveDmEntry& entry, bool hidden, QWidget* parent);

    AppState& _state;
    PhoneArchiveLinks _links;
    bool _showHidden;
    std::function<void(bool)> _onToggle;
    QVBoxLayout* _column;
    QWidget* _hiddenBlock = nullptr;
    HiddenChevron* _chevron = nullptr;
    QPointer<QVariantAnimation> _groupMotion;
    std::shared_ptr<FutureNotifier<std::vector<ArchiveDmEntry>>> _dms;
};

class MobileChannelList : public QWidget {
    Q_OBJECT
  public:
    MobileChannelList(AppState& state, PhoneArchiveLinks links, QWidget* parent = nullptr);

  private:
    void rebuild();

    AppState& _state;
    PhoneArchiveLinks _links;
    QVBoxLayout* _column;
    std::shared_ptr<FutureNotifier<std::vector<ArchiveChannelGroup>>> _channels;
};

// A small pressable icon with its label for the assistive tools.
QWidget* archiveIconButton(KitIcon icon, const QColor& color, double size, const QString& label,
                           std::function<void()> onTap, QWidget* parent);

// The centred empty state of the archive's lists: an icon, a line and an optional hint.
QWidget* archiveEmptyState(KitIcon icon, const QString& text, const QString& hint, QWidget* parent);

}  // namespace tarvex
