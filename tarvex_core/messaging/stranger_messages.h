#pragma once
// What is kept of the direct messages of strangers: peers that are not accepted friends and whom
// the user never wrote to. Until the user answers or accepts them, each stranger may leave at most
// 20 messages or 256 KiB here, and all strangers together 1000 messages or 8 MiB; what comes past
// that is dropped, quietly for the user and with a line in the log. Friends and conversations the
// user took part in are not counted.

#include <cstdint>
#include <string>

#include "tarvex/wire/records.h"

namespace tarvex::corelib {

class MessageStore;

struct StrangerMessageLimits {
    std::int64_t messagesEach = 20;
    std::int64_t bytesEach = 256 * 1024;
    std::int64_t messagesInAll = 1000;
    std::int64_t bytesInAll = 8 * 1024 * 1024;
};

// The room one stranger has left, taken as its messages come in (made for each message or page).
class StrangerAllowance {
  public:
    StrangerAllowance(MessageStore& store, const std::string& peerId, StrangerMessageLimits limits = {});
    // Whether the store may keep `m`, a message `peerId` sent into its own conversation; always
    // for a peer that is no stranger. What it admits counts against what comes after.
    bool admits(const wire::StoredMessage& m);

  private:
    MessageStore& _store;
    std::string _peerId;
    StrangerMessageLimits _limits;
    std::int64_t _messages = 0, _bytes = 0;
    bool _stranger = false;
};

}  // namespace tarvex::corelib
