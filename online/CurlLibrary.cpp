/*
 * Opens libcurl at run time with dlopen and fills a CurlLibrary table by looking up each listed
 * function. Curl() does this once, runs curl's global init, and keeps the result for the rest of
 * the run.
 */
#include "online/CurlLibrary.h"

#include <dlfcn.h>

#ifndef VELDORAN_CURL_LIBRARY
#define VELDORAN_CURL_LIBRARY "libcurl.so.4"
#endif

namespace online {

std::optional<CurlLibrary> OpenCurlLibrary(const char* fileName)
{
    void* handle = dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return std::nullopt;
    CurlLibrary lib;
    bool complete = true;
// Each name is looked up with the "curl_" prefix, so easy_init becomes curl_easy_init; one missing
// symbol makes the whole open fail.
#define VELDORAN_CURL_RESOLVE(name)                                                                  \
    lib.name = reinterpret_cast<decltype(lib.name)>(dlsym(handle, "curl_" #name));                  \
    complete = complete && lib.name != nullptr;
    VELDORAN_CURL_FUNCTIONS(VELDORAN_CURL_RESOLVE)
#undef VELDORAN_CURL_RESOLVE
    if (!complete) {
        dlclose(handle);
        return std::nullopt;
    }
    return lib;  // the library stays open for the rest of the run
}

const CurlLibrary* Curl()
{
    // A function-local static, so the open and global init run once, even with several threads
    // calling.
    static const std::optional<CurlLibrary> lib = [] {
        std::optional<CurlLibrary> opened = OpenCurlLibrary(VELDORAN_CURL_LIBRARY);
        if (opened && opened->global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
            opened.reset();
        return opened;
    }();
    return lib ? &*lib : nullptr;
}

}  // namespace online
