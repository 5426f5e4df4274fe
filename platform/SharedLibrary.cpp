#include "platform/SharedLibrary.h"

#include <dlfcn.h>

namespace platform {

void* LoadSharedLibrary(const char* fileName) {
    // Its own symbols stay its own: nothing else loaded later binds to them by accident.
    return dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
}

void* SharedLibrarySymbol(void* library, const char* symbol) {
    return library == nullptr ? nullptr : dlsym(library, symbol);
}

}  // namespace platform
