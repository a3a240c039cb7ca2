// For the test plug-ins that call the library back from inside their members: runs a list of
// exports, as a script behind a modal loop (or the plug-in itself) would, and journals each
// result. A list is "EXPORT,EXPORT:NAME,...": an export without arguments, or one that takes a
// plug-in path, here NAME with the build's DLL extension (".dll" or ".so") added (the journal
// shows NAME).
#pragma once

#include <cstring>
#include <string>

#include "portable.h"
#include "test_journal.h"

namespace test_plugin {

using NoArguments = double (*)();
using PathArgument = double (*)(const char*);

// An export of the library that loaded this plug-in; null if it is not loaded.
inline void* library_export(const char* name) {
#if defined(_WIN32)
    HMODULE library = GetModuleHandleA("VORN.dll");
    FARPROC proc = library != nullptr ? GetProcAddress(library, name) : nullptr;
    void* entry = nullptr;
    std::memcpy(&entry, &proc, sizeof entry);
    return entry;
#else
    void* library = dlopen("VORN.so", RTLD_NOW | RTLD_NOLOAD);
    if (library == nullptr) return nullptr;
    void* entry = dlsym(library, name);
    dlclose(library);  // only drops the reference NOLOAD took
    return entry;
#endif
}

inline void call_back(const char* member, const char* calls) {
#if defined(_WIN32)
    const char* extension = ".dll";
#else
    const char* extension = ".so";
#endif
    std::string list = calls;
    std::size_t start = 0;
    while (start < list.size()) {
        std::size_t end = list.find(',', start);
        if (end == std::string::npos) end = list.size();
        std::string call = list.substr(start, end - start);
        start = end + 1;
        std::size_t colon = call.find(':');
        std::string name = call.substr(0, colon);
        void* entry = library_export(name.c_str());
        if (entry == nullptr) {
            journal("UNEXPECTED %s finds no export %s", member, name.c_str());
            continue;
        }
        if (colon == std::string::npos) {
            NoArguments function = nullptr;
            std::memcpy(&function, &entry, sizeof function);
            journal("%s calls %s()", member, name.c_str());
            double result = function();
            journal("%s: %s() = %g", member, name.c_str(), result);
        } else {
            std::string plugin = call.substr(colon + 1), path = plugin + extension;
            PathArgument function = nullptr;
            std::memcpy(&function, &entry, sizeof function);
            journal("%s calls %s(%s)", member, name.c_str(), plugin.c_str());
            double result = function(path.c_str());
            journal("%s: %s(%s) = %g", member, name.c_str(), plugin.c_str(), result);
        }
    }
}

}  // namespace test_plugin
