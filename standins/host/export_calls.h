// How a host calls each export: a table generated from the export table, with one typed cdecl
// call per export (doubles and C strings in, a double or a string out).
#pragma once

#include <cstring>
#include <string>

#if defined(_WIN32)
#define VORN_CDECL __cdecl
#else
#define VORN_CDECL
#endif

struct CallArg {
    double real = 0;
    const char* text = nullptr;
};

struct CallResult {
    char kind = 'r';
    double real = 0;
    const char* text = nullptr;
    static CallResult of(double value) { return {'r', value, nullptr}; }
    static CallResult of(const char* value) { return {'s', 0, value}; }
};

struct ExportEntry {
    const char* name;
    const char* kinds;  // one letter per argument: r real, s string
    char result;        // r or s
    CallResult (*call)(void* function, const CallArg* args);
};

inline const ExportEntry kExports[] = {
#include "runner_table.inc"
};

inline const ExportEntry* find_export(const std::string& name) {
    for (const ExportEntry& entry : kExports) {
        if (name == entry.name) return &entry;
    }
    return nullptr;
}
