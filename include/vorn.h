/* VORN.dll: the exports for C and C++ hosts. Generated from src/core/exports.table. */
#ifndef VORN_H
#define VORN_H

#if defined(_WIN32)
#define VORN_CDECL __cdecl
#else
#define VORN_CDECL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* V */
/* Spectrum value of one bin (0 outside the engine's spectrum). */
double VORN_CDECL VORN_V_Info(double bin);
/* Output level of a channel: 0 left+right, 1 left, 2 right. */
double VORN_CDECL VORN_V_Levels(double channel, double selector);
/* Switch the spectrum unit on or off (engine flag); returns 0. */
double VORN_CDECL VORN_V_Set(double on);
/* FMOD */
/* Engine processor use in percent. */
double VORN_CDECL VORN_FMOD_CPU(void);
/* Set a DSP unit's priority, or read it with -1. */
double VORN_CDECL VORN_FMOD_DSPPriority(double unit, double priority);
/* Switch a DSP unit, or read whether it is active with -1. */
double VORN_CDECL VORN_FMOD_DSPState(double unit, double state);
/* Output rate in Hz. */
double VORN_CDECL VORN_FMOD_GetHz(void);
/* Pause or resume the engine's whole software output. */
double VORN_CDECL VORN_FMOD_Pause(double paused);
/* Engine version number. */
double VORN_CDECL VORN_FMOD_Version(void);
/* I */
/* About text of the library. */
const char* VORN_CDECL VORN_I_About(void);
/* Stop the engine; returns 0. */
double VORN_CDECL VORN_I_Close(void);
/* Number of the selected output driver. */
double VORN_CDECL VORN_I_Driver(void);
/* Name of an output driver. */
const char* VORN_CDECL VORN_I_DriverName(double driver);
/* Number of hardware channels. */
double VORN_CDECL VORN_I_GetNumHardChan(void);
/* Start the engine: 1 started, 0 failed. */
double VORN_CDECL VORN_I_Init(double rate, double channels, double midi_synth, double system_effects, double accurate_levels, double no_latency_adjust);
/* Number of output drivers. */
double VORN_CDECL VORN_I_NumDrivers(void);
/* Set the speaker layout (0 mono .. 5 Dolby Digital); returns 0. */
double VORN_CDECL VORN_I_SpeakerSet(double layout);
/* B */
/* Give the engine the window handle, before start-up. */
double VORN_CDECL VORN_B_FMODSetHandle(double window);
/* Set the mixing buffer length, before start-up. */
double VORN_CDECL VORN_B_SetBufferSize(double milliseconds);
/* Set the maximum hardware channels, before start-up. */
double VORN_CDECL VORN_B_SetMaxHardChan(double count);
/* Set the minimum hardware channels, before start-up. */
double VORN_CDECL VORN_B_SetMinHardChan(double count);
/* Choose the output system (0 none, 1 wave, 2 DirectSound), before start-up. */
double VORN_CDECL VORN_B_SetOutput(double output);
/* Choose the output driver, before start-up. */
double VORN_CDECL VORN_B_SetPlayDriver(double driver);
/* C */
/* Name the current song was started with. */
const char* VORN_CDECL VORN_C_Current(void);
/* 0 toggles the loop flag; returns the flag. */
double VORN_CDECL VORN_C_Loop(double selector);
/* Set the song's balance, or read the stream's pan with -2. */
double VORN_CDECL VORN_C_Pan(double pan);
/* 0 toggles the song's pause; returns the flag. */
double VORN_CDECL VORN_C_Pause(double selector);
/* Play a module (type below 9) or a stream; 0 failed, 2 stream. */
double VORN_CDECL VORN_C_Play(const char* name, double type, double mode, double substream);
/* Stop the current song; returns 0. */
double VORN_CDECL VORN_C_Stop(void);
/* Set the song's volume 0..255, or read it with -1. */
double VORN_CDECL VORN_C_Volume(double volume);
/* 0: channels playing; otherwise the stream's channel. */
double VORN_CDECL VORN_C_Channels(double selector);
/* Frequency of a channel in Hz. */
double VORN_CDECL VORN_C_Frequency(double channel);
/* Whether a channel plays; -1: 1 module, 2 stream, 0 nothing. */
double VORN_CDECL VORN_C_IsPlaying(double channel);
/* 0 toggles a channel's mute (-1: all, by the stream's channel); else reads it. */
double VORN_CDECL VORN_C_Mute(double selector, double channel);
/* Progress of the CD track or the current song, 0 to 1. */
double VORN_CDECL VORN_C_PercentComplete(double type);
/* Reserve a channel (-1: all), or read it with state -1. */
double VORN_CDECL VORN_C_Reserve(double channel, double state);
/* Set a channel's surround; channel -1 reads that of the second argument, state -1 reads the channel's. */
double VORN_CDECL VORN_C_Surround(double channel, double state);
/* Play time of the current song in milliseconds. */
double VORN_CDECL VORN_C_Time(void);
/* SFX */
/* Free a slot's sample; returns 0. */
double VORN_CDECL VORN_SFX_Free(double slot);
/* A slot sample's default: 1 frequency, 2 volume, 3 pan, 4 priority. */
double VORN_CDECL VORN_SFX_GetDefaults(double slot, double selector);
/* A slot sample's length in samples. */
double VORN_CDECL VORN_SFX_GetLength(double slot);
/* Load a sound file into a slot (mode 0..4); returns 0. */
double VORN_CDECL VORN_SFX_Load(double slot, const char* file, double mode);
/* Load a module whose samples serve as the effect bank: 1 loaded. */
double VORN_CDECL VORN_SFX_LoadBank(const char* file);
/* A slot sample's name. */
const char* VORN_CDECL VORN_SFX_Name(double slot);
/* Play a slot (bank 0) or bank sample on a free channel; returns the channel handle the engine gives. */
double VORN_CDECL VORN_SFX_Play(double sample, double bank);
/* As VORN_SFX_Play, then set pan, volume, frequency, loop (-1 leaves one alone). */
double VORN_CDECL VORN_SFX_PlayExt(double sample, double pan, double volume, double frequency, double loop, double bank);
/* Set a channel's frequency, or read it with -1. */
double VORN_CDECL VORN_SFX_Frequency(double channel, double frequency);
/* Set a channel's loop mode (0 off, 1 normal, 2 bidirectional); returns 0. */
double VORN_CDECL VORN_SFX_LoopMode(double channel, double selector);
/* Set the engine's pan separation; returns 0. */
double VORN_CDECL VORN_SFX_MasterSeperation(double separation);
/* Set the effects master volume, or read it with -1. */
double VORN_CDECL VORN_SFX_MasterVolume(double volume);
/* Set a channel's pan (-1 full stereo). */
double VORN_CDECL VORN_SFX_Pan(double channel, double pan);
/* Pause or resume a channel, or read it with -1. */
double VORN_CDECL VORN_SFX_Pause(double channel, double paused);
/* Selector 1 reads a channel's position; otherwise sets it. */
double VORN_CDECL VORN_SFX_Position(double selector, double channel, double position);
/* Stop a channel. */
double VORN_CDECL VORN_SFX_Stop(double channel);
/* Set a channel's volume, or read it with -1. */
double VORN_CDECL VORN_SFX_Volume(double channel, double volume);
/* Set a channel's absolute volume. */
double VORN_CDECL VORN_SFX_VolumeAbsolute(double channel, double volume);
/* FX */
/* Set chorus parameters. */
double VORN_CDECL VORN_FX_Chorus(double effect, double wetdrymix, double depth, double feedback, double frequency, double waveform, double delay, double phase);
/* Set compressor parameters. */
double VORN_CDECL VORN_FX_Compressor(double effect, double gain, double attack, double release, double threshold, double ratio, double predelay);
/* Switch off every effect of a channel (-1: system channel); returns NaN. */
double VORN_CDECL VORN_FX_Disable(double channel);
/* Set distortion parameters. */
double VORN_CDECL VORN_FX_Distortion(double effect, double gain, double edge, double posteq_center, double posteq_bandwidth, double prelowpass_cutoff);
/* Set echo parameters. */
double VORN_CDECL VORN_FX_Echo(double effect, double wetdrymix, double feedback, double leftdelay, double rightdelay, double pandelay);
/* Switch an effect (1..9) on for a channel (-1: system channel); returns its handle. */
double VORN_CDECL VORN_FX_Enable(double channel, double effect);
/* Set flanger parameters. */
double VORN_CDECL VORN_FX_Flanger(double effect, double wetdrymix, double depth, double feedback, double frequency, double waveform, double delay, double phase);
/* Set gargle parameters. */
double VORN_CDECL VORN_FX_Gargle(double effect, double rate_hz, double waveshape);
/* Stage the first four I3DL2 reverb parameters: 1 staged. */
double VORN_CDECL VORN_FX_I3DL2Reverb1(double effect, double room, double room_hf, double room_rolloff);
/* Set the staged I3DL2 reverb with the other nine parameters. */
double VORN_CDECL VORN_FX_I3DL2Reverb2(double decay_time, double decay_hf_ratio, double reflections, double reflections_delay, double reverb, double reverb_delay, double diffusion, double density, double hf_reference);
/* Set parametric equaliser parameters. */
double VORN_CDECL VORN_FX_ParamEQ(double effect, double center, double bandwidth, double gain);
/* Set Waves reverb parameters. */
double VORN_CDECL VORN_FX_WavesReverb(double effect, double ingain, double reverbmix, double reverbtime, double highfreq_rt_ratio);
/* M */
/* Where the current module stands: pattern, rows, row, BPM, rows played, pattern length. */
double VORN_CDECL VORN_M_InfoDynamic(double code);
/* Counts of a module ("0": the current one): channels .. samples, length in rows. */
double VORN_CDECL VORN_M_InfoStatic(double code, const char* source);
/* Switch the engine's MIDI reverb. */
double VORN_CDECL VORN_M_MidiReverb(double on);
/* Name of a module ("0": the current one). */
const char* VORN_CDECL VORN_M_Name(const char* source);
/* Let the engine optimise the current module's channels. */
double VORN_CDECL VORN_M_Optimize(double max_channels, double min_volume);
/* Jump to an order, or read the current order with a negative value. */
double VORN_CDECL VORN_M_Order(double order);
/* Name of a module's sample ("0": the current module). */
const char* VORN_CDECL VORN_M_SampName(double sample, const char* source);
/* Set the master speed factor, or read the speed with 0. */
double VORN_CDECL VORN_M_Speed(double speed);
/* S */
/* A stream tag field: 1 type, 2 name, 3 value, 4 length ("0": the current stream). */
const char* VORN_CDECL VORN_S_GetTag(double index, double selector, const char* source);
/* 0: the current stream's length in ms; otherwise in the engine's units. */
double VORN_CDECL VORN_S_Length(double unit);
/* Number of tag fields of a stream ("0": the current one); -1 none. */
double VORN_CDECL VORN_S_NumTags(const char* source);
/* Set the current stream's position, or read it with 0. */
double VORN_CDECL VORN_S_Position(double position);
/* Seek the current stream to a time. */
double VORN_CDECL VORN_S_Seek(double milliseconds);
/* Net */
/* 0 sets the internet buffer; 1..3 read size, pre-buffer, re-buffer. */
double VORN_CDECL VORN_Net_Buffer(double selector, double size, double prebuffer, double rebuffer);
/* Set the proxy for internet streams. */
double VORN_CDECL VORN_Net_Proxy(const char* proxy);
/* What the engine last said of the station's server, as text. */
const char* VORN_CDECL VORN_Net_Server(void);
/* Internet stream status: 1 state, 2 buffer use, 3 bitrate, 4 protocol or format. */
double VORN_CDECL VORN_Net_Status(double selector);
/* CD */
/* Stop and eject the disc; returns 0. */
double VORN_CDECL VORN_CD_Eject(void);
/* Number of tracks on the disc. */
double VORN_CDECL VORN_CD_NumTracks(void);
/* 0 reads the pause state; 1 resumes, 2 pauses. */
double VORN_CDECL VORN_CD_Pause(double mode);
/* Play a track, or read whether the library plays the CD with 0. */
double VORN_CDECL VORN_CD_Play(double track);
/* Set the CD play mode; returns 0. */
double VORN_CDECL VORN_CD_PlayMode(double mode);
/* Choose the CD drive by its letter ("0": default); returns 0. */
double VORN_CDECL VORN_CD_SetDrive(const char* drive);
/* Stop the CD; returns 0. */
double VORN_CDECL VORN_CD_Stop(void);
/* Current track number. */
double VORN_CDECL VORN_CD_Track(void);
/* Length of a track in milliseconds. */
double VORN_CDECL VORN_CD_TrackLength(double track);
/* Seek within the track, or read the time in it with 0. */
double VORN_CDECL VORN_CD_TrackTime(double milliseconds);
/* Set the CD volume; returns 0. */
double VORN_CDECL VORN_CD_Volume(double volume);
/* R */
/* 0 sets the recording sample's defaults; 1..3 read frequency, volume, pan. */
double VORN_CDECL VORN_R_Defaults(double selector, double frequency, double volume, double pan);
/* Choose the recording device, or read it with -1. */
double VORN_CDECL VORN_R_Driver(double driver);
/* Name of a recording device. */
const char* VORN_CDECL VORN_R_DriverName(double driver);
/* Free the recording sample: 1 freed, 0 none. */
double VORN_CDECL VORN_R_Free(void);
/* Load a sound file as the recording sample: 1 present. */
double VORN_CDECL VORN_R_Load(const char* file, double mode);
/* Create an empty recording sample in one of eight formats: 1 present. */
double VORN_CDECL VORN_R_New(double length, double frequency, double volume, double pan, double format);
/* Number of recording devices. */
double VORN_CDECL VORN_R_NumDrivers(void);
/* Pause or resume a channel; returns 0. */
double VORN_CDECL VORN_R_Pause(double channel, double paused);
/* Play the recording sample on a free channel; returns the channel handle the engine gives. */
double VORN_CDECL VORN_R_Play(double loop);
/* Stop a channel. */
double VORN_CDECL VORN_R_PlayStop(double channel);
/* Recording position in samples. */
double VORN_CDECL VORN_R_Position(void);
/* Start recording into the recording sample. */
double VORN_CDECL VORN_R_Start(double loop);
/* Stop recording. */
double VORN_CDECL VORN_R_Stop(void);
/* Write the recording sample as a WAV file: 1 written. */
double VORN_CDECL VORN_R_Save(const char* path);
/* WIN */
/* Flash the host window's caption once (1) or restore it; returns 0. */
double VORN_CDECL VORN_WIN_FlashWindow(double invert);
/* Handle of the active window. */
double VORN_CDECL VORN_WIN_GetActiveWindow(void);
/* Cursor position on the screen: x for axis 0, else y. */
double VORN_CDECL VORN_WIN_GetCursorPos(double axis);
/* Name the host's window; returns 0. */
double VORN_CDECL VORN_WIN_Init(double window);
/* Place a window (0: the host's); returns 0. */
double VORN_CDECL VORN_WIN_SetWindowPos(double zorder, double x, double y, double width, double height, double flag, double window);
/* Show or hide a window (0: the host's); nonzero if it was visible. */
double VORN_CDECL VORN_WIN_ShowWindow(double command, double window);
/* Show a message box; returns the button pressed (1 OK .. 7 Ignore). */
double VORN_CDECL VORN_WIN_MessageBox(const char* text, const char* caption, double buttons, double icon);
/* Forget the list of dropped files; returns 0. */
double VORN_CDECL VORN_WIN_ClearDrop(void);
/* Files dropped on the host window, as a bar-separated list; "0" none. */
const char* VORN_CDECL VORN_WIN_GetDrop(void);
/* Ask the user for a file (or several); null when cancelled. */
const char* VORN_CDECL VORN_WIN_OpenFileDialog(const char* filter, const char* folder, double multiple, const char* extension);
/* Let the host window accept dropped files or not; returns 0. */
double VORN_CDECL VORN_WIN_SetDragAccept(double accept);
/* WAP */
/* Remove the output, then the input plug-in; returns 0. */
double VORN_CDECL VORN_WAP_Close(void);
/* Window handed to plug-ins as the player's main window; returns 0. */
double VORN_CDECL VORN_WAP_Init(double window);
/* Load a Winamp input plug-in DLL: 1 loaded. */
double VORN_CDECL VORN_WAP_LoadPlugIn(const char* path);
/* Load a Winamp output plug-in DLL: 1 loaded. */
double VORN_CDECL VORN_WAP_LoadPlugOut(const char* path);
/* Remove the input plug-in; returns 0. */
double VORN_CDECL VORN_WAP_RemovePlugIn(void);
/* Remove the output plug-in; returns 0. */
double VORN_CDECL VORN_WAP_RemovePlugOut(void);
/* Length of the playing file in milliseconds. */
double VORN_CDECL VORN_WAP_GetLength(void);
/* Time played in milliseconds. */
double VORN_CDECL VORN_WAP_GetOutputTime(void);
/* Whether the library has a file playing through the plug-ins. */
double VORN_CDECL VORN_WAP_IsPlaying(void);
/* 0 toggles pause; otherwise reads it. */
double VORN_CDECL VORN_WAP_Pause(double query);
/* Play a file through the plug-ins: 1 playing, 0 refused. */
double VORN_CDECL VORN_WAP_Play(const char* file);
/* Seek to a time; returns 0. */
double VORN_CDECL VORN_WAP_SetOutputTime(double milliseconds);
/* Set the balance; returns 0. */
double VORN_CDECL VORN_WAP_SetPan(double pan);
/* Stop the file; returns 0. */
double VORN_CDECL VORN_WAP_Stop(void);
/* 0 sets the volume; otherwise reads it. */
double VORN_CDECL VORN_WAP_Volume(double query, double volume);

#ifdef __cplusplus
}
#endif

#endif
