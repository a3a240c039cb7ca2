// The mix written to a RIFF WAVE file (VORN_STANDIN_MIX_WAV): 16-bit stereo at the output rate.
#pragma once

#include <cstdint>
#include <string>

namespace standin {

// Makes the file (empty until the first start); false, and why, when it cannot be written.
bool open_mix_file(const std::string& path, std::string& why);
bool mix_file_open();
// The engine has started at `rate`: the first start sets the file's rate. A later start at
// another rate ends the file there (reported once): a file has one rate.
void mix_file_started(int rate);
// Frames the engine rendered on its own thread: written at once in the virtual clock; in the
// real clock handed to the writer thread (waiting for room).
void write_mix(const int16_t* stereo_frames, uint32_t frames);
// Frames a device thread rendered: handed to the writer thread without waiting (dropped if it
// falls two seconds behind).
void write_mix_from_device(const int16_t* stereo_frames, uint32_t frames);
// A device is about to render on its own thread: the writer thread runs from now on.
void prepare_mix_file_for_device();
// The header's sizes brought up to what has been rendered (FSOUND_Close); the writer thread
// is waited for.
void settle_mix_file();

}  // namespace standin
