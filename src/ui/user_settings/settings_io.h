#pragma once
// Small conversions and file choices the settings sections share.

#include <QByteArray>
#include <QString>
#include <optional>

#include "tarvex/wire/wire_types.h"

class QWidget;

namespace tarvex {

wire::Bytes toWireBytes(const QByteArray& bytes);
QByteArray fromWireBytes(const wire::Bytes& bytes);

// The file chosen by the open and save dialogs; tests put a path here to stand for the user's
// choice (an empty text for a cancelled dialog), consumed by the next dialog.
void setNextChosenFile(std::optional<QString> path);
std::optional<QString> takeNextChosenFile();

}  // namespace tarvex
