#pragma once
// Giving a custom emote its picture and its name: the user picks an image file, the core
// processes and stores it while the user types the name, and the flow hands back both. The same
// name dialog asks for a name for a picture that is already stored.

#include <qcoro/qcorotask.h>
#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

#include "tarvex/wire/records.h"
#include "ui/components/image_file_picker.h"

class QWidget;

namespace tarvex {

// Names are trimmed and lower-cased, then must be 2 to 24 of a-z, 0-9 and "_".
QString normalisedEmoteName(const QString& typed);
bool isValidEmoteName(const QString& name);
// A catalogue name as an emote name: lower-cased, other characters than a-z, 0-9 and "_" dropped,
// cut to 24 (it may still be too short).
QString emoteNameFromCatalogue(const QString& name);

// A path for opening (or, with `save`, for writing, proposing `suggested`), empty when the user
// cancelled; replaceable for tests.
using FilePathPicker = std::function<QString(QWidget* parent, const QString& title, const QString& filter,
                                             bool save, const QString& suggested)>;
void setFilePathPicker(FilePathPicker picker);
QString pickFilePath(QWidget* parent, const QString& title, const QString& filter, bool save = false,
                     const QString& suggested = {});

// A core failure's text as a toast shows it: without a leading "Exception: ".
QString failureText(const QString& error);

struct NamedEmote {
    QString name;
    wire::ProcessedEmote emote;
};

// Both give none when the user cancels or the context goes away; the upload shows its own
// failure toast.
QCoro::Task<std::optional<NamedEmote>> pickAndNameEmote(QWidget* context);
QCoro::Task<std::optional<QString>> promptEmoteName(QWidget* context, QString hash);

}  // namespace tarvex
