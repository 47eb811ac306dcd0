#include "app/providers/shell/shell_tab.h"

namespace tarvex {

void setShellTab(const ShellTabFlags& flags, std::optional<ShellTab> tab) {
    flags.guest.set(tab == ShellTab::guest);
    flags.share.set(tab == ShellTab::share);
    flags.archive.set(tab == ShellTab::archive);
    flags.conference.set(tab == ShellTab::conference);
}

bool anyShellTabOpen(const ShellTabFlags& flags) {
    return flags.guest.state() || flags.share.state() || flags.archive.state() || flags.conference.state();
}

}  // namespace tarvex
