#pragma once
// A person's avatar bound to the media holders: the still picture the core has for them (asked
// for on first show), their avatar frame from their profile, and their name's initials until a
// picture arrives. It follows profile and picture changes while it lives. An uploaded animated
// frame plays while the avatar (or the row around it) is hovered.

#include <QString>

class QWidget;

namespace tarvex {

class AppState;
class TarvexAvatar;

// `animate`: the animated picture and an uploaded animated frame play without hover.
TarvexAvatar* boundPeerAvatar(AppState& state, const QString& peerId, double size, QWidget* parent = nullptr,
                              bool animate = false);

}  // namespace tarvex
