#pragma once
// The rules of saving a received file: the name the save dialog suggests (a peer's file name
// cleaned of path and control characters, with the extension of what the bytes really are) and
// the extensions it offers. Without widgets, so that tests and both panes share them.

#include <QString>
#include <QStringList>

namespace tarvex {

// One plain name: separators, control and reserved characters removed, no leading dots; "file"
// when nothing is left.
QString cleanedFileName(const QString& name);
// The extension for the file's content ("png", "jpg", "gif", "pdf"...), lower case; empty when the
// content tells nothing more than a generic type.
QString realExtensionOf(const QString& path);
// The suggested name: the cleaned name, its extension replaced by the content's real one when
// the content is known and the name says otherwise.
QString saveDialogFileName(const QString& fileName, const QString& realExtension);
// The extensions the dialog offers: the image formats for an image, else the file's own.
QStringList saveDialogExtensions(bool isImage, const QString& extension);

}  // namespace tarvex
