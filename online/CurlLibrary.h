#pragma once
// libcurl, opened at the first transfer rather than linked into the programs: the game starts
// without loading it and the two dozen libraries it brings, which only a transfer needs.
#define CURL_DISABLE_TYPECHECK  // the calls go through the table below, not the header's macros
#include <curl/curl.h>

#include <optional>

namespace online {

// The libcurl functions the transfers use, each typed as the header declares it.
#define VELDORAN_CURL_FUNCTIONS(X)                                                                  \
    X(global_init) X(easy_init) X(easy_setopt) X(easy_getinfo) X(easy_pause) X(easy_cleanup)       \
    X(multi_init) X(multi_add_handle) X(multi_remove_handle) X(multi_perform) X(multi_poll)        \
    X(multi_info_read) X(multi_cleanup) X(slist_append) X(slist_free_all)

struct CurlLibrary {
#define VELDORAN_CURL_MEMBER(name) decltype(&::curl_##name) name = nullptr;
    VELDORAN_CURL_FUNCTIONS(VELDORAN_CURL_MEMBER)
#undef VELDORAN_CURL_MEMBER
};

// Opens the library by file name and finds every function; nothing when the library cannot be
// opened or lacks one of them.
std::optional<CurlLibrary> OpenCurlLibrary(const char* fileName);

// The system's libcurl, opened and initialised at the first call; null when it is missing or
// fails to initialise, which every transfer then reports as a failure.
const CurlLibrary* Curl();

}  // namespace online
