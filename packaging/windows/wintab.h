/* The tablet interface Qt's Windows plug-in is built against. Debian's Qt sources leave out the
 * copy Qt ships; wine's header (copied beside this one as wine-wintab.h by scripts/windows.sh)
 * declares the same interface. Defined here: two of wine's own macros, as wine defines them for a
 * Unicode build, and the calling convention the original header names API. */
#ifndef VELDORAN_WINTAB_H
#define VELDORAN_WINTAB_H

#ifndef WINELIB_NAME_AW
#define WINELIB_NAME_AW(name) name##W
#endif
#ifndef DECL_WINELIB_TYPE_AW
#define DECL_WINELIB_TYPE_AW(type) typedef WINELIB_NAME_AW(type) type;
#endif

#ifndef API
#define API WINAPI
#endif

#include "wine-wintab.h"

#endif
