#pragma once
// The core's debug log `core_debug.log` in its log folder (`CorePaths::logDir`): the lines the application
// sends for diagnostics in the field, each stamped with the time. Moved aside to ".old" past 5 MiB. The
// core's own lines are written through their area, which opens each with the area's bracketed tag:
// `logs::node.write("cannot ask " + peerId + ...)` gives "[TARVEX-NODE] cannot ask ...".

#include <string>
#include <string_view>

namespace tarvex::corelib {

void appendDebugLine(const std::string& line);

class LogArea {
  public:
    constexpr explicit LogArea(const char* tag) : _tag(tag) {}

    void write(std::string_view text) const {
        std::string line;
        line.reserve(text.size() + 24);
        line += '[';
        line += _tag;
        line += "] ";
        line += text;
        appendDebugLine(line);
    }

    const char* tag() const { return _tag; }

  private:
    const char* _tag;
};

namespace logs {
inline constexpr LogArea assets{"TARVEX-ASSETS"};
inline constexpr LogArea conf{"TARVEX-CONF"};
inline constexpr LogArea core{"TARVEX-CORE"};
inline constexpr LogArea events{"TARVEX-EVENTS"};
inline constexpr LogArea file{"TARVEX-FILE"};
inline constexpr LogArea fwd{"TARVEX-FWD"};
inline constexpr LogArea guest{"TARVEX-GUEST"};
inline constexpr LogArea link{"TARVEX-LINK"};
inline constexpr LogArea media{"TARVEX-MEDIA"};
inline constexpr LogArea node{"TARVEX-NODE"};
inline constexpr LogArea server{"TARVEX-SERVER"};
inline constexpr LogArea share{"TARVEX-SHARE"};
inline constexpr LogArea storage{"TARVEX-STORAGE"};
inline constexpr LogArea update{"TARVEX-UPDATE"};
inline constexpr LogArea vault{"TARVEX-VAULT"};
}  // namespace logs

}  // namespace tarvex::corelib
