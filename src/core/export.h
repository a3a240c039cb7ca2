// How an export is defined: C linkage, cdecl, and visible from the shared library.
// The prototypes come from include/vorn.h (generated from exports.table), so a definition whose
// kinds disagree with the table does not compile. On Windows the module-definition file
// generated from the same table names the exports.
#pragma once

#include "vorn.h"

#if defined(_WIN32)
#define VORN_EXPORT extern "C"
#else
#define VORN_EXPORT extern "C" __attribute__((visibility("default")))
#endif
