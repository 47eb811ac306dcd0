#pragma once
// Opens an address from a feed, a guide or a sign-in flow in the browser, only when it is an
// absolute http or https address; anything else (file:, javascript:, a bare word) is refused.

#include <QString>

namespace tarvex {

bool isWebLink(const QString& address);
// True when the address was handed to the browser.
bool openWebLink(const QString& address);

}  // namespace tarvex
