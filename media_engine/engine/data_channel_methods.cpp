#include "tarvex/media/engine/method_table.h"

namespace tarvex::media {

void registerDataChannelMethods(MethodTable& table) {}

}  // namespace tarvex::media
