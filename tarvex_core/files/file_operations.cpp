// The network family's file operations and the crdt family's public file request.

#include "dispatcher.h"
#include "files/file_transfer.h"
#include "services/services.h"

namespace tarvex::corelib {

namespace ops = wire::ops;

void registerFileOperations(Dispatcher& dispatcher) {
    FileTransfer::instance().attachToRouter();
    dispatcher.serve<ops::SendFile>([](const ops::SendFile::Args& a) {
        FileTransfer::instance().sendFile(a);
        return wire::Unit{};
    });
    // A holder sends the whole file: a list of chunks would ask for something it does not do.
    dispatcher.serve<ops::RequestFileFromPeer>([](const ops::RequestFileFromPeer::Args& a) {
        if (!a.chunks.empty()) throw CoreFailure("a file is requested whole: the chunk list must be empty");
        FileTransfer::instance().requestFromPeer(a.fileId, a.peerId);
        return wire::Unit{};
    });
    dispatcher.serve<ops::RequestPublicFile>([](const ops::RequestPublicFile::Args& a) {
        FileTransfer::instance().requestPublic(a.serverId, a.fileId, a.peerId);
        return wire::Unit{};
    });
}

}  // namespace tarvex::corelib
