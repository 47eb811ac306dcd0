// The share family's operations.

#include "dispatcher.h"
#include "services/services.h"
#include "shares/share_service.h"

namespace tarvex::corelib {

namespace ops = wire::ops;
using shares::ShareService;

void registerShareOperations(Dispatcher& dispatcher) {
    auto& service = ShareService::instance();
    service.attachToRouter();
    dispatcher.serve<ops::ShareCreateFromFile>([&service](const ops::ShareCreateFromFile::Args& a) {
        service.createFromFile(a.filePath);
        return wire::Unit{};
    });
    dispatcher.serve<ops::ShareDecodeLink>(
        [&service](const ops::ShareDecodeLink::Args& a) { return service.decodeLink(a.link); });
    dispatcher.serve<ops::ShareOpenLink>([&service](const ops::ShareOpenLink::Args& a) {
        service.openLink(a.link);
        return wire::Unit{};
    });
    dispatcher.serve<ops::ShareStartDownload>([&service](const ops::ShareStartDownload::Args& a) {
        service.startDownload(a.rootHash, a.destinationFolder, a.link);
        return wire::Unit{};
    });
    // The third text carries nothing this core reads, so it must be empty.
    dispatcher.serve<ops::ShareStartFromRef>([&service](const ops::ShareStartFromRef::Args& a) {
        if (!a.thirdText.empty()) throw CoreFailure("the third value of a share reference must be empty");
        service.startFromRef(a.rootHash, a.shareKeyHex, a.serverId, a.context);
        return wire::Unit{};
    });
    dispatcher.serve<ops::ShareCancel>([&service](const ops::ShareCancel::Args& a) {
        service.cancel(a.rootHash);
        return wire::Unit{};
    });
    // The flag asks to delete a file this node downloaded as well.
    dispatcher.serve<ops::ShareRemove>([&service](const ops::ShareRemove::Args& a) {
        service.remove(a.rootHash, a.flag);
        return wire::Unit{};
    });
    dispatcher.serve<ops::ShareSetSeeding>([&service](const ops::ShareSetSeeding::Args& a) {
        service.setSeeding(a.rootHash, a.seeding);
        return wire::Unit{};
    });
    dispatcher.serve<ops::ShareKeepAndSeed>(
        [&service](const ops::ShareKeepAndSeed::Args& a) { return service.keepAndSeed(a.rootHash); });
    dispatcher.serve<ops::ShareList>([&service](const ops::ShareList::Args&) {
        service.publishList();
        return wire::Unit{};
    });
}

}  // namespace tarvex::corelib
