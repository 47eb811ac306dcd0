#pragma once
// Every file dialog the program opens (a picture, a backup, an archive, an emote, a template, a
// file to send or save) fits the window it belongs to: shown larger than that window (a phone-wide
// one), it is made as narrow and as low as the window, at most, and centred over it. One watcher
// on the application does this for all of them, wherever they are opened.

namespace tarvex {

// Installs the watcher once for the process; later calls do nothing.
void fitFileDialogsToTheirWindow();

}  // namespace tarvex
