#include "tarvex/media/engine/method_table.h"

namespace tarvex::media {

void registerUserMediaMethods(MethodTable& table) {}

}  // namespace tarvex::media
