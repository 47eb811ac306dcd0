#pragma once
// Finding the objects a call names; an unknown id fails the call.

#include "tarvex/media/engine/engine_call.h"

#include <memory>

namespace tarvex::media {

class DataChannel;
class PeerConnection;

std::shared_ptr<PeerConnection> requirePeerConnection(EngineCall& call);
std::shared_ptr<DataChannel> requireDataChannel(EngineCall& call);

}  // namespace tarvex::media
