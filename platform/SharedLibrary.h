#pragma once

// Loading a shared library while the program runs, rather than when it starts. Linux only: the
// Windows build links its DLLs (platform/CMakeLists.txt leaves SharedLibrary.cpp out there).
namespace platform {

// The library named `fileName` ("libcurl.so.4"), loaded once and kept for the rest of the run;
// null when it cannot be loaded.
void* LoadSharedLibrary(const char* fileName);
// The address of `symbol` in a library from LoadSharedLibrary; null when it has no such symbol.
void* SharedLibrarySymbol(void* library, const char* symbol);

}  // namespace platform
