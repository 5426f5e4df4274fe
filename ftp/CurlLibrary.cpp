// libcurl, loaded at the first server command instead of when the program starts. libcurl brings
// about twenty-five further libraries (TLS, SSH, Kerberos, LDAP, IDN ...); having the system load
// and link them before main() took about a quarter of the time from starting the program to its
// painted window, for a library the user needs only once they press a server button. The
// functions below are the ones the program calls; each finds its libcurl function on first use.
// On Windows the program links libcurl's DLL as usual and leaves this file out
// (ftp/CMakeLists.txt).

#include <curl/curl.h>

#include <cstdarg>
#include <mutex>

#include "platform/SharedLibrary.h"

namespace {

// The libcurl functions the program calls, each with what it returns when libcurl could not be
// loaded: a failure the callers already handle (no handle, an init failure).
#define CALVANTA_CURL_FUNCTIONS(X)                                                          \
    X(curl_global_init, CURLcode, (long flags), (flags), CURLE_FAILED_INIT)                 \
    X(curl_easy_init, CURL*, (), (), nullptr)                                               \
    X(curl_easy_pause, CURLcode, (CURL * handle, int bitmask), (handle, bitmask),           \
      CURLE_FAILED_INIT)                                                                    \
    X(curl_easy_strerror, const char*, (CURLcode code), (code), "")                         \
    X(curl_easy_escape, char*, (CURL * handle, const char* text, int length),               \
      (handle, text, length), nullptr)                                                      \
    X(curl_slist_append, curl_slist*, (curl_slist * list, const char* text), (list, text),  \
      nullptr)                                                                              \
    X(curl_multi_init, CURLM*, (), (), nullptr)                                             \
    X(curl_multi_cleanup, CURLMcode, (CURLM * multi), (multi), CURLM_INTERNAL_ERROR)        \
    X(curl_multi_add_handle, CURLMcode, (CURLM * multi, CURL * handle), (multi, handle),    \
      CURLM_INTERNAL_ERROR)                                                                 \
    X(curl_multi_remove_handle, CURLMcode, (CURLM * multi, CURL * handle), (multi, handle), \
      CURLM_INTERNAL_ERROR)                                                                 \
    X(curl_multi_perform, CURLMcode, (CURLM * multi, int* running), (multi, running),       \
      CURLM_INTERNAL_ERROR)                                                                 \
    X(curl_multi_info_read, CURLMsg*, (CURLM * multi, int* left), (multi, left), nullptr)   \
    X(curl_multi_fdset, CURLMcode,                                                          \
      (CURLM * multi, fd_set * read, fd_set * write, fd_set * error, int* maxFd),           \
      (multi, read, write, error, maxFd), CURLM_INTERNAL_ERROR)                             \
    X(curl_multi_poll, CURLMcode,                                                           \
      (CURLM * multi, curl_waitfd * extra, unsigned int count, int timeoutMs, int* events), \
      (multi, extra, count, timeoutMs, events), CURLM_INTERNAL_ERROR)

#define CALVANTA_CURL_POINTER(name, result, params, args, failed) result(*name) params = nullptr;
#define CALVANTA_CURL_VOID_POINTER(name, params) void(*name) params = nullptr;

struct Curl {
    CALVANTA_CURL_FUNCTIONS(CALVANTA_CURL_POINTER)
    CALVANTA_CURL_VOID_POINTER(curl_easy_cleanup, (CURL * handle))
    CALVANTA_CURL_VOID_POINTER(curl_free, (void* pointer))
    CALVANTA_CURL_VOID_POINTER(curl_slist_free_all, (curl_slist * list))
    CURLcode (*curl_easy_setopt)(CURL*, CURLoption, ...) = nullptr;
    CURLcode (*curl_easy_getinfo)(CURL*, CURLINFO, ...) = nullptr;
};

template <typename Function>
void Find(void* library, Function*& function, const char* name) {
    function = reinterpret_cast<Function*>(platform::SharedLibrarySymbol(library, name));
}

// The library, loaded by the first call of any of the functions below. When it cannot be loaded
// (or lacks a function) every function fails as libcurl itself fails without memory.
const Curl& Library() {
    static Curl curl;
    static std::once_flag once;
    std::call_once(once, [] {
        void* library = platform::LoadSharedLibrary("libcurl.so.4");
        if (library == nullptr) {
            return;
        }
#define CALVANTA_CURL_FIND(name, ...) Find(library, curl.name, #name);
        CALVANTA_CURL_FUNCTIONS(CALVANTA_CURL_FIND)
        CALVANTA_CURL_FIND(curl_easy_cleanup)
        CALVANTA_CURL_FIND(curl_free)
        CALVANTA_CURL_FIND(curl_slist_free_all)
        CALVANTA_CURL_FIND(curl_easy_setopt)
        CALVANTA_CURL_FIND(curl_easy_getinfo)
#undef CALVANTA_CURL_FIND
    });
    return curl;
}

}  // namespace

#define CALVANTA_CURL_FORWARD(name, result, params, args, failed) \
    result name params {                                          \
        const Curl& curl = Library();                             \
        return curl.name ? curl.name args : failed;               \
    }
CALVANTA_CURL_FUNCTIONS(CALVANTA_CURL_FORWARD)

void curl_easy_cleanup(CURL* handle) {
    if (const Curl& curl = Library(); curl.curl_easy_cleanup)
        curl.curl_easy_cleanup(handle);
}

void curl_free(void* pointer) {
    if (const Curl& curl = Library(); curl.curl_free)
        curl.curl_free(pointer);
}

void curl_slist_free_all(curl_slist* list) {
    if (const Curl& curl = Library(); curl.curl_slist_free_all)
        curl.curl_slist_free_all(list);
}

// The option's number tells the type of its one argument, as libcurl itself reads it.
CURLcode(curl_easy_setopt)(CURL* handle, CURLoption option, ...) {
    const Curl& curl = Library();
    if (!curl.curl_easy_setopt)
        return CURLE_FAILED_INIT;
    va_list arguments;
    va_start(arguments, option);
    CURLcode result = CURLE_OK;
    if (option < CURLOPTTYPE_OBJECTPOINT) {
        result = curl.curl_easy_setopt(handle, option, va_arg(arguments, long));
    } else if (option < CURLOPTTYPE_OFF_T && option >= CURLOPTTYPE_FUNCTIONPOINT) {
        using AnyFunction = void (*)();
        result = curl.curl_easy_setopt(handle, option, va_arg(arguments, AnyFunction));
    } else if (option < CURLOPTTYPE_BLOB && option >= CURLOPTTYPE_OFF_T) {
        result = curl.curl_easy_setopt(handle, option, va_arg(arguments, curl_off_t));
    } else {
        result = curl.curl_easy_setopt(handle, option, va_arg(arguments, void*));
    }
    va_end(arguments);
    return result;
}

// Every information item is read through one pointer.
CURLcode(curl_easy_getinfo)(CURL* handle, CURLINFO info, ...) {
    const Curl& curl = Library();
    if (!curl.curl_easy_getinfo)
        return CURLE_FAILED_INIT;
    va_list arguments;
    va_start(arguments, info);
    const CURLcode result = curl.curl_easy_getinfo(handle, info, va_arg(arguments, void*));
    va_end(arguments);
    return result;
}
