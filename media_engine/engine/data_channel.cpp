#include "tarvex/media/engine/data_channel.h"

namespace tarvex::media {

void DataChannel::detach() {}

}  // namespace tarvex::media
