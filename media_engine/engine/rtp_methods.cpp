#include "tarvex/media/engine/method_table.h"

namespace tarvex::media {

void registerRtpMethods(MethodTable& table) {}

}  // namespace tarvex::media
