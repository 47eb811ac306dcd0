#pragma once
// The application's one road to the core library: finds and opens it, checks that both sides
// were built from the same interface definition, connects it to the application's ports, and
// runs the core's own initialisation. Until that has stored the runtime state every operation
// throws before anything is sent.

#include <memory>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

namespace tarvex {

class CoreApi;
class CoreWire;

// Where the library is looked for: the folder named by TARVEX_CORE_LIBRARY_DIR when that is set,
// else the program's own folder for it (`init` passes that as `libraryDir` when the library is
// there), else the development build folder under the working directory; when the file is not
// there it is opened by its bare name through the system's library search.
struct CoreLibraryLocation {
    std::string openName;     // a path, or the bare file name
    std::string description;  // "by open(...)" with what was tried, for error texts
};

CoreLibraryLocation locateCoreLibrary(const std::optional<std::string>& libraryDir,
                                      const std::string& workingDir, const std::string& fileName);

class CoreBridge {
  public:
    static constexpr const char* kLibraryFileName = "libtarvex_core.so";
    static constexpr const char* kLibraryDirVariable = "TARVEX_CORE_LIBRARY_DIR";
    static constexpr const char* kDevelopmentFolder = "build/bin";

    static CoreBridge& instance();

    explicit CoreBridge(std::string libraryFileName = kLibraryFileName);
    ~CoreBridge();
    CoreBridge(const CoreBridge&) = delete;
    CoreBridge& operator=(const CoreBridge&) = delete;

    QCoro::Task<void> init();

    bool isInitialised() const { return _state != nullptr; }
    // Throws the not-initialised state error when `init` has not stored the runtime state.
    CoreApi& api();
    CoreWire& wire();

    // Test seam: the library file the singleton opens; only before the singleton's first use.
    static void setInstanceLibraryFileName(std::string fileName);
    // Test seam: serves every operation from `api` instead of a loaded library, as if initialised.
    void installApiForTesting(std::unique_ptr<CoreApi> api);

  private:
    struct RuntimeState;

    std::string _libraryFileName;
    std::unique_ptr<RuntimeState> _state;
};

}  // namespace tarvex
