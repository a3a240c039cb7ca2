// The stand-in engine's one entry beyond the engine interface: a text command for tests.
// On Windows it is exported from fmod.dll by ordinal only (STANDIN_CONTROL_ORDINAL), so the
// named exports stay exactly those of the real engine.
//
// Commands: reset; journal; journal clear; stale; fail NAME; answer NAME VALUE; restore NAME;
// advance MS; clock; and those of each area (README.md beside this file lists them all).
// Answers are texts owned by the engine, valid until the next command; unknown commands
// answer "error: ...".
#pragma once

#define STANDIN_CONTROL_ORDINAL 1000

#if defined(_WIN32)
#define STANDIN_CONTROL_EXPORT
#define STANDIN_CONTROL_CALL __cdecl
#else
#define STANDIN_CONTROL_EXPORT __attribute__((visibility("default")))
#define STANDIN_CONTROL_CALL
#endif

extern "C" STANDIN_CONTROL_EXPORT const char* STANDIN_CONTROL_CALL standin_control(const char* command);
