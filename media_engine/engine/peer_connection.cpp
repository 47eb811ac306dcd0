#include "tarvex/media/engine/peer_connection.h"

namespace tarvex::media {

void PeerConnection::close() {}

}  // namespace tarvex::media
