// The record and entry of an input plug-in whose members are the functions config, about, init,
// quit, get_file_info, info_box, is_our_file, play, pause, unpause, is_paused, stop, get_length,
// get_output_time, set_output_time, set_volume, set_pan and eq_set of its anonymous namespace
// (which also declares In_Module* self()). The members the host writes start null. At file
// scope, after those functions and outside the anonymous namespace:
//   INPUT_PLUGIN(0x100, "description", "EXT\0File type\0")
#pragma once

#include "plugin_records.h"
#include "portable.h"

#define INPUT_PLUGIN(VERSION, DESCRIPTION, EXTENSIONS)                                                            \
    namespace {                                                                                                   \
    char kDescription[] = DESCRIPTION;                                                                            \
    char kExtensions[] = EXTENSIONS;                                                                              \
    In_Module record = {                                                                                          \
        VERSION, kDescription, nullptr, nullptr, kExtensions, 1, 1, config, about, init, quit, get_file_info,      \
        info_box, is_our_file, play, pause, unpause, is_paused, stop, get_length, get_output_time, set_output_time, \
        set_volume, set_pan, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,     \
        nullptr, nullptr, eq_set, nullptr, nullptr,                                                                \
    };                                                                                                            \
    In_Module* self() { return &record; }                                                                         \
    }                                                                                                             \
    PLUGIN_ENTRY In_Module* PLUGIN_CALL winampGetInModule2() { return &record; }
