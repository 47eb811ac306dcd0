// The web client library, opened the first time the core makes a web request rather than when the
// core is loaded: it and what it links (its TLS, HTTP/2, SSH and directory libraries) take about a
// third of the core's load time, and a start that fetches nothing needs none of it. The functions
// the core calls are defined here under the library's own names (hidden, as all of the core's
// symbols are) and forward to the opened library. Without it each answers as the library does when
// it cannot go on: no handle, no text, or an error code, so a request fails with a message.
// Compiled on its own, outside the core's batches: the library's header turns two of these names
// into macros in the files that call them.

#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdarg>
#include <mutex>
#include <string>

#include "debug_log.h"

namespace {

constexpr const char* kCurlLibrary = "libcurl.so.4";

// The handle curl_url_get reads, which later releases of the header made a pointer to const.
template <typename>
struct CurlReadHandle;
template <typename R, typename A, typename... Rest>
struct CurlReadHandle<R (*)(A, Rest...)> {
    using type = A;
};

// The library's functions the core calls, each looked up by its name into a field of that name.
// clang-format off
#define TARVEX_CURL_FUNCTIONS(X) \
    X(curl_global_init)          \
    X(curl_url)                  \
    X(curl_url_cleanup)          \
    X(curl_url_get)              \
    X(curl_url_set)              \
    X(curl_free)                 \
    X(curl_easy_init)            \
    X(curl_easy_cleanup)         \
    X(curl_easy_setopt)          \
    X(curl_easy_getinfo)         \
    X(curl_easy_perform)         \
    X(curl_easy_strerror)        \
    X(curl_easy_escape)          \
    X(curl_slist_append)         \
    X(curl_slist_free_all)
// clang-format on

struct CurlFunctions {
#define TARVEX_CURL_FIELD(name) decltype(&::name) name = nullptr;
    TARVEX_CURL_FUNCTIONS(TARVEX_CURL_FIELD)
#undef TARVEX_CURL_FIELD
    bool complete = false;
};

const CurlFunctions& curlFunctions() {
    static CurlFunctions functions;
    static std::once_flag once;
    std::call_once(once, [] {
        void* library = dlopen(kCurlLibrary, RTLD_LAZY | RTLD_LOCAL);
        if (!library) {
            tarvex::corelib::logs::core.write(std::string("the web client library could not be opened: ") +
                                              dlerror());
            return;
        }
        CurlFunctions& f = functions;
        f.complete = true;
#define TARVEX_CURL_FIND(name) \
    f.complete = f.complete && (f.name = reinterpret_cast<decltype(f.name)>(dlsym(library, #name)));
        TARVEX_CURL_FUNCTIONS(TARVEX_CURL_FIND)
#undef TARVEX_CURL_FIND
        if (!f.complete)
            tarvex::corelib::logs::core.write("the web client library lacks a function the core calls");
    });
    return functions;
}

}  // namespace

// The names are in parentheses where the library's header may have made them macros.
extern "C" {

CURLcode curl_global_init(long flags) {
    const auto& f = curlFunctions();
    return f.complete ? f.curl_global_init(flags) : CURLE_FAILED_INIT;
}

CURLU* curl_url() {
    const auto& f = curlFunctions();
    return f.complete ? f.curl_url() : nullptr;
}

void curl_url_cleanup(CURLU* handle) {
    if (handle) curlFunctions().curl_url_cleanup(handle);
}

CURLUcode curl_url_get(CurlReadHandle<decltype(&::curl_url_get)>::type handle, CURLUPart what, char** part,
                       unsigned int flags) {
    const auto& f = curlFunctions();
    return f.complete && handle ? f.curl_url_get(handle, what, part, flags) : CURLUE_BAD_HANDLE;
}

CURLUcode curl_url_set(CURLU* handle, CURLUPart what, const char* part, unsigned int flags) {
    const auto& f = curlFunctions();
    return f.complete && handle ? f.curl_url_set(handle, what, part, flags) : CURLUE_BAD_HANDLE;
}

void curl_free(void* p) {
    if (p) curlFunctions().curl_free(p);
}

CURL* curl_easy_init() {
    const auto& f = curlFunctions();
    return f.complete ? f.curl_easy_init() : nullptr;
}

void curl_easy_cleanup(CURL* handle) {
    if (handle) curlFunctions().curl_easy_cleanup(handle);
}

// Every option takes one value, of the type its number's range names.
CURLcode(curl_easy_setopt)(CURL* handle, CURLoption option, ...) {
    const auto& f = curlFunctions();
    if (!f.complete || !handle) return CURLE_FAILED_INIT;
    va_list values;
    va_start(values, option);
    CURLcode result;
    if (option < CURLOPTTYPE_OBJECTPOINT) {
        result = f.curl_easy_setopt(handle, option, va_arg(values, long));
    } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
        result = f.curl_easy_setopt(handle, option, va_arg(values, void*));
    } else if (option < CURLOPTTYPE_OFF_T) {
        result = f.curl_easy_setopt(handle, option, va_arg(values, void (*)()));
    } else if (option < CURLOPTTYPE_BLOB) {
        result = f.curl_easy_setopt(handle, option, va_arg(values, curl_off_t));
    } else {
        result = f.curl_easy_setopt(handle, option, va_arg(values, void*));
    }
    va_end(values);
    return result;
}

// Every query writes through one pointer.
CURLcode(curl_easy_getinfo)(CURL* handle, CURLINFO info, ...) {
    const auto& f = curlFunctions();
    if (!f.complete || !handle) return CURLE_FAILED_INIT;
    va_list values;
    va_start(values, info);
    const CURLcode result = f.curl_easy_getinfo(handle, info, va_arg(values, void*));
    va_end(values);
    return result;
}

CURLcode curl_easy_perform(CURL* handle) {
    const auto& f = curlFunctions();
    return f.complete && handle ? f.curl_easy_perform(handle) : CURLE_FAILED_INIT;
}

const char* curl_easy_strerror(CURLcode code) {
    const auto& f = curlFunctions();
    return f.complete ? f.curl_easy_strerror(code) : "the web client library is not available";
}

char* curl_easy_escape(CURL* handle, const char* text, int length) {
    const auto& f = curlFunctions();
    return f.complete ? f.curl_easy_escape(handle, text, length) : nullptr;
}

curl_slist* curl_slist_append(curl_slist* list, const char* text) {
    const auto& f = curlFunctions();
    return f.complete ? f.curl_slist_append(list, text) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
    if (list) curlFunctions().curl_slist_free_all(list);
}

}  // extern "C"
