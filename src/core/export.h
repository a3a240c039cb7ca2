// How an export's body is defined. A source defines VORN_X; export_bodies.h (generated from
// exports.table) renames that definition to the body vorn_body_VORN_X, declared with the table's
// kinds and C linkage, so a definition whose kinds disagree with the table does not compile.
// The exported VORN_X is generated too (export_guards.cpp): it runs the body under ExportGuard.
#pragma once

#include "export_bodies.h"

// Bodies are internal: the guards are the library's exported symbols.
#define VORN_EXPORT extern "C"
