#include "platform/SharedLibrary.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace platform {

void* LoadSharedLibrary(const char* fileName) {
#ifdef _WIN32
    return reinterpret_cast<void*>(LoadLibraryA(fileName));
#else
    // Its own symbols stay its own: nothing else loaded later binds to them by accident.
    return dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
#endif
}

void* SharedLibrarySymbol(void* library, const char* symbol) {
    if (library == nullptr) {
        return nullptr;
    }
#ifdef _WIN32
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), symbol));
#else
    return dlsym(library, symbol);
#endif
}

}  // namespace platform
