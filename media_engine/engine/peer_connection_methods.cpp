#include "tarvex/media/engine/method_table.h"

namespace tarvex::media {

void registerPeerConnectionMethods(MethodTable& table) {}

}  // namespace tarvex::media
