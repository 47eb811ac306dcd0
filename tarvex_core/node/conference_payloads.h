#pragma once
// What meeting participants send each other, as wire records. A payload is read whole or not at
// all: a missing or mistyped field, text that is not UTF-8 or bytes left over after the record
// make `conferencePayloadOf` refuse it, and the handler drops it.

#include <optional>
#include <string>
#include <vector>

#include "tarvex/wire/wire_codec.h"

namespace tarvex::corelib::conference {

namespace kinds {
inline constexpr const char* join = "conf.join";
inline constexpr const char* lobby = "conf.lobby";
inline constexpr const char* admitted = "conf.admitted";
inline constexpr const char* denied = "conf.denied";
inline constexpr const char* members = "conf.members";
inline constexpr const char* chat = "conf.chat";
inline constexpr const char* leave = "conf.leave";
inline constexpr const char* kicked = "conf.kicked";
inline constexpr const char* ended = "conf.ended";
}  // namespace kinds

// A guest asks the host to be let in (`join`).
struct JoinBody {
    std::string conf;
    std::string name;
    std::string avatar;
    std::optional<std::string> code;
};

constexpr auto fieldsOf(JoinBody*) {
    using B = JoinBody;
    return std::tuple{wire::Field<B, std::string>{"conf", &B::conf},
                      wire::Field<B, std::string>{"name", &B::name},
                      wire::Field<B, std::string>{"avatar", &B::avatar},
                      wire::Field<B, std::optional<std::string>>{"code", &B::code, true}};
}

// The host's details for a waiting guest (`lobby`): who hosts and the room's name, so the guest
// calls the meeting what the host does.
struct LobbyBody {
    std::string conf;
    std::string hostName;
    std::string hostAvatar;
    std::string title;
};

constexpr auto fieldsOf(LobbyBody*) {
    using B = LobbyBody;
    return std::tuple{wire::Field<B, std::string>{"conf", &B::conf},
                      wire::Field<B, std::string>{"hostName", &B::hostName},
                      wire::Field<B, std::string>{"hostAvatar", &B::hostAvatar},
                      wire::Field<B, std::string>{"title", &B::title}};
}

// The members' identities, the host's included (`admitted`, `members`).
struct MembersBody {
    std::string conf;
    wire::List<std::string> members;
};

constexpr auto fieldsOf(MembersBody*) {
    using B = MembersBody;
    return std::tuple{wire::Field<B, std::string>{"conf", &B::conf},
                      wire::Field<B, wire::List<std::string>>{"members", &B::members}};
}

// Why a join was refused (`denied`): "not_started", "wrong_code", "declined".
struct DeniedBody {
    std::string conf;
    std::string reason;
};

constexpr auto fieldsOf(DeniedBody*) {
    using B = DeniedBody;
    return std::tuple{wire::Field<B, std::string>{"conf", &B::conf},
                      wire::Field<B, std::string>{"reason", &B::reason}};
}

// One line of the meeting chat (`chat`), stamped by its writer in milliseconds.
struct ChatBody {
    std::string conf;
    std::string text;
    std::int64_t ts = 0;
};

constexpr auto fieldsOf(ChatBody*) {
    using B = ChatBody;
    return std::tuple{wire::Field<B, std::string>{"conf", &B::conf},
                      wire::Field<B, std::string>{"text", &B::text},
                      wire::Field<B, std::int64_t>{"ts", &B::ts}};
}

// A notice that names only the meeting (`leave`, `kicked`, `ended`).
struct NoticeBody {
    std::string conf;
};

constexpr auto fieldsOf(NoticeBody*) {
    using B = NoticeBody;
    return std::tuple{wire::Field<B, std::string>{"conf", &B::conf}};
}

// The record a payload holds, or absent when the bytes are not exactly one such record.
template <wire::Record R>
std::optional<R> conferencePayloadOf(const std::vector<std::uint8_t>& body) {
    try {
        wire::Reader reader(body.data(), body.size());
        R record = wire::decode<R>(reader);
        if (reader.remaining() != 0) return std::nullopt;
        return record;
    } catch (const wire::WireError&) {
        return std::nullopt;
    }
}

}  // namespace tarvex::corelib::conference
