// Declarations of the FMOD 3.70 engine interface (fmod.dll) as this library uses it.
// Written from the published binary facts: every function is stdcall on 32-bit Windows,
// and the import library maps each to its decorated name (_Name@bytes).
#pragma once

#include <cstdint>

#if defined(_WIN32)
// With stdcall the callee pops its arguments, so the parameter list is part of the binary
// contract. FSOUND_Init takes three 4-byte arguments and is decorated as _FSOUND_Init@12. A char
// or fmod_i8 argument still fills a 4-byte slot. Adding or dropping a parameter changes the suffix
// and breaks the link.
#define FMOD_CALL __stdcall
#else
#define FMOD_CALL
#endif

extern "C" {

// The four handle types are declared but not defined here, so code can only pass their pointers
// along. Being distinct types, a sample passed where a stream is wanted fails to compile.
struct FSOUND_SAMPLE;
struct FSOUND_STREAM;
struct FSOUND_DSPUNIT;
struct FMUSIC_MODULE;

using fmod_i8 = signed char;

// Negative channel arguments that select something other than one numbered channel. After playing
// on FSOUND_FREE, use the returned channel number for later calls, since -1 itself does not
// identify the sound.
enum : int { FSOUND_FREE = -1, FSOUND_ALL = -3, FSOUND_SYSTEMCHANNEL = -1000 };
// A pan value, not a channel, although it equals FSOUND_FREE; the parameter it is passed to
// decides its meaning.
enum : int { FSOUND_STEREOPAN = -1 };

// Set-up, status and channels
fmod_i8 FMOD_CALL FSOUND_SetOutput(int outputtype);
// Driver numbers belong to the chosen output system, so the output is set first. Both must precede
// FSOUND_Init, as must the buffer, window and hardware channel settings below.
fmod_i8 FMOD_CALL FSOUND_SetDriver(int driver);
fmod_i8 FMOD_CALL FSOUND_SetBufferSize(int len_ms);
fmod_i8 FMOD_CALL FSOUND_SetHWND(void* hwnd);
fmod_i8 FMOD_CALL FSOUND_SetMinHardwareChannels(int min);
fmod_i8 FMOD_CALL FSOUND_SetMaxHardwareChannels(int max);
fmod_i8 FMOD_CALL FSOUND_Init(int mixrate, int maxsoftwarechannels, unsigned int flags);
void FMOD_CALL FSOUND_Close();
void FMOD_CALL FSOUND_SetSpeakerMode(unsigned int speakermode);
void FMOD_CALL FSOUND_SetSFXMasterVolume(int volume);
// The spelling "Seperation" is part of the exported name; correcting it here would leave the
// symbol unresolved.
void FMOD_CALL FSOUND_SetPanSeperation(float pansep);
// The result is a float: 3.70 widened to double becomes about 3.70000005, so an exact comparison
// with 3.7 fails.
float FMOD_CALL FSOUND_GetVersion();
int FMOD_CALL FSOUND_GetDriver();
int FMOD_CALL FSOUND_GetNumDrivers();
const char* FMOD_CALL FSOUND_GetDriverName(int id);
int FMOD_CALL FSOUND_GetOutputRate();
int FMOD_CALL FSOUND_GetSFXMasterVolume();
int FMOD_CALL FSOUND_GetNumHardwareChannels();
int FMOD_CALL FSOUND_GetChannelsPlaying();
float FMOD_CALL FSOUND_GetCPUUsage();

// Samples
FSOUND_SAMPLE* FMOD_CALL FSOUND_Sample_Load(int index, const char* name, unsigned int mode, int offset, int length);
// Length counts samples, whereas FSOUND_Sample_Lock counts bytes. For 16-bit stereo at 4 bytes a
// sample, 16777216 samples are 67108864 bytes, or 64 MB.
FSOUND_SAMPLE* FMOD_CALL FSOUND_Sample_Alloc(int index, int length, unsigned int mode, int deffreq, int defvol, int defpan, int defpri);
void FMOD_CALL FSOUND_Sample_Free(FSOUND_SAMPLE* sample);
// Yields up to two spans, because a locked range that runs past the sample's end continues at its
// start. Without such a wrap the first span holds everything and the second is empty.
fmod_i8 FMOD_CALL FSOUND_Sample_Lock(FSOUND_SAMPLE* sample, int offset, int length, void** ptr1, void** ptr2, unsigned int* len1, unsigned int* len2);
// Takes back the pointers and lengths the matching lock produced, so callers must keep all four
// until this call.
fmod_i8 FMOD_CALL FSOUND_Sample_Unlock(FSOUND_SAMPLE* sample, void* ptr1, void* ptr2, unsigned int len1, unsigned int len2);
fmod_i8 FMOD_CALL FSOUND_Sample_SetDefaults(FSOUND_SAMPLE* sample, int deffreq, int defvol, int defpan, int defpri);
FSOUND_SAMPLE* FMOD_CALL FSOUND_Sample_Get(int sampno);
const char* FMOD_CALL FSOUND_Sample_GetName(FSOUND_SAMPLE* sample);
unsigned int FMOD_CALL FSOUND_Sample_GetLength(FSOUND_SAMPLE* sample);
fmod_i8 FMOD_CALL FSOUND_Sample_GetDefaults(FSOUND_SAMPLE* sample, int* deffreq, int* defvol, int* defpan, int* defpri);
unsigned int FMOD_CALL FSOUND_Sample_GetMode(FSOUND_SAMPLE* sample);

// Channels
int FMOD_CALL FSOUND_PlaySound(int channel, FSOUND_SAMPLE* sample);
// Starting paused lets pan, volume and frequency be set on the returned channel before anything is
// heard; FSOUND_SetPaused with 0 then releases it. A negative result means no channel was
// obtained.
int FMOD_CALL FSOUND_PlaySoundEx(int channel, FSOUND_SAMPLE* sample, FSOUND_DSPUNIT* dsp, fmod_i8 startpaused);
fmod_i8 FMOD_CALL FSOUND_StopSound(int channel);
fmod_i8 FMOD_CALL FSOUND_SetFrequency(int channel, int freq);
fmod_i8 FMOD_CALL FSOUND_SetVolume(int channel, int vol);
// Bypasses the effects master volume, which scales what FSOUND_SetVolume sets.
fmod_i8 FMOD_CALL FSOUND_SetVolumeAbsolute(int channel, int vol);
fmod_i8 FMOD_CALL FSOUND_SetPan(int channel, int pan);
// Flags are one byte wide, so wider numbers should be reduced to 0 or 1 first: 256 narrows to 0
// and would switch the setting off.
fmod_i8 FMOD_CALL FSOUND_SetSurround(int channel, fmod_i8 surround);
fmod_i8 FMOD_CALL FSOUND_SetMute(int channel, fmod_i8 mute);
fmod_i8 FMOD_CALL FSOUND_SetReserved(int channel, fmod_i8 reserved);
fmod_i8 FMOD_CALL FSOUND_SetPaused(int channel, fmod_i8 paused);
fmod_i8 FMOD_CALL FSOUND_SetLoopMode(int channel, unsigned int loopmode);
fmod_i8 FMOD_CALL FSOUND_SetCurrentPosition(int channel, unsigned int offset);
fmod_i8 FMOD_CALL FSOUND_IsPlaying(int channel);
int FMOD_CALL FSOUND_GetFrequency(int channel);
int FMOD_CALL FSOUND_GetVolume(int channel);
int FMOD_CALL FSOUND_GetPan(int channel);
fmod_i8 FMOD_CALL FSOUND_GetSurround(int channel);
fmod_i8 FMOD_CALL FSOUND_GetMute(int channel);
fmod_i8 FMOD_CALL FSOUND_GetReserved(int channel);
fmod_i8 FMOD_CALL FSOUND_GetPaused(int channel);
unsigned int FMOD_CALL FSOUND_GetCurrentPosition(int channel);
fmod_i8 FMOD_CALL FSOUND_GetCurrentLevels(int channel, float* l, float* r);

// DirectX effects
int FMOD_CALL FSOUND_FX_Enable(int channel, unsigned int fx);
// Takes a channel and removes all its effects, while the setters below take the effect handle
// returned by FSOUND_FX_Enable. The two kinds of int are easily swapped without a compiler error.
fmod_i8 FMOD_CALL FSOUND_FX_Disable(int channel);
fmod_i8 FMOD_CALL FSOUND_FX_SetChorus(int fxid, float wetdrymix, float depth, float feedback, float frequency, int waveform, float delay, int phase);
fmod_i8 FMOD_CALL FSOUND_FX_SetCompressor(int fxid, float gain, float attack, float release, float threshold, float ratio, float predelay);
fmod_i8 FMOD_CALL FSOUND_FX_SetDistortion(int fxid, float gain, float edge, float posteqcenterfrequency, float posteqbandwidth, float prelowpasscutoff);
fmod_i8 FMOD_CALL FSOUND_FX_SetEcho(int fxid, float wetdrymix, float feedback, float leftdelay, float rightdelay, int pandelay);
fmod_i8 FMOD_CALL FSOUND_FX_SetFlanger(int fxid, float wetdrymix, float depth, float feedback, float frequency, int waveform, float delay, int phase);
fmod_i8 FMOD_CALL FSOUND_FX_SetGargle(int fxid, int ratehz, int waveshape);
// All twelve parameters go in one call, so a caller that receives them in portions has to hold the
// earlier ones until the last arrive. Integers and floats are mixed, so the order needs care.
fmod_i8 FMOD_CALL FSOUND_FX_SetI3DL2Reverb(int fxid, int room, int roomhf, float roomrollofffactor, float decaytime, float decayhfratio, int reflections, float reflectionsdelay, int reverb, float reverbdelay, float diffusion, float density, float hfreference);
fmod_i8 FMOD_CALL FSOUND_FX_SetParamEQ(int fxid, float center, float bandwidth, float gain);
fmod_i8 FMOD_CALL FSOUND_FX_SetWavesReverb(int fxid, float ingain, float reverbmix, float reverbtime, float highfreqrtratio);

// Streams
FSOUND_STREAM* FMOD_CALL FSOUND_Stream_Open(const char* name, unsigned int mode, int offset, int length);
fmod_i8 FMOD_CALL FSOUND_Stream_Close(FSOUND_STREAM* stream);
// Returns the channel the stream plays on; volume, pan and mute are then controlled through that
// channel, not through the stream pointer.
int FMOD_CALL FSOUND_Stream_Play(int channel, FSOUND_STREAM* stream);
fmod_i8 FMOD_CALL FSOUND_Stream_Stop(FSOUND_STREAM* stream);
fmod_i8 FMOD_CALL FSOUND_Stream_SetPosition(FSOUND_STREAM* stream, unsigned int position);
unsigned int FMOD_CALL FSOUND_Stream_GetPosition(FSOUND_STREAM* stream);
fmod_i8 FMOD_CALL FSOUND_Stream_SetTime(FSOUND_STREAM* stream, int ms);
int FMOD_CALL FSOUND_Stream_GetTime(FSOUND_STREAM* stream);
int FMOD_CALL FSOUND_Stream_GetLength(FSOUND_STREAM* stream);
int FMOD_CALL FSOUND_Stream_GetLengthMs(FSOUND_STREAM* stream);
fmod_i8 FMOD_CALL FSOUND_Stream_SetSubStream(FSOUND_STREAM* stream, int index);
// The count arrives through num; the return value only reports success. Valid field indexes for
// the next call run from 0 to the count minus one.
fmod_i8 FMOD_CALL FSOUND_Stream_GetNumTagFields(FSOUND_STREAM* stream, int* num);
fmod_i8 FMOD_CALL FSOUND_Stream_GetTagField(FSOUND_STREAM* stream, int num, int* type, char** name, void** value, int* length);
fmod_i8 FMOD_CALL FSOUND_Stream_Net_SetProxy(const char* proxy);
char* FMOD_CALL FSOUND_Stream_Net_GetLastServerStatus();
fmod_i8 FMOD_CALL FSOUND_Stream_Net_SetBufferProperties(int buffersize, int prebuffer_percent, int rebuffer_percent);
fmod_i8 FMOD_CALL FSOUND_Stream_Net_GetBufferProperties(int* buffersize, int* prebuffer_percent, int* rebuffer_percent);
fmod_i8 FMOD_CALL FSOUND_Stream_Net_GetStatus(FSOUND_STREAM* stream, int* status, int* bufferpercentused, int* bitrate, unsigned int* flags);

// CD audio
fmod_i8 FMOD_CALL FSOUND_CD_Play(char drive, int track);
// The drive is a letter, or the zero byte for the default drive. The digit '0' is character 48 and
// does not mean the default.
void FMOD_CALL FSOUND_CD_SetPlayMode(char drive, fmod_i8 mode);
fmod_i8 FMOD_CALL FSOUND_CD_Stop(char drive);
fmod_i8 FMOD_CALL FSOUND_CD_SetPaused(char drive, fmod_i8 paused);
fmod_i8 FMOD_CALL FSOUND_CD_SetVolume(char drive, int volume);
// Milliseconds are unsigned, so a negative int would wrap: -1 becomes 4294967295.
fmod_i8 FMOD_CALL FSOUND_CD_SetTrackTime(char drive, unsigned int ms);
fmod_i8 FMOD_CALL FSOUND_CD_Eject(char drive);
fmod_i8 FMOD_CALL FSOUND_CD_GetPaused(char drive);
int FMOD_CALL FSOUND_CD_GetTrack(char drive);
int FMOD_CALL FSOUND_CD_GetNumTracks(char drive);
int FMOD_CALL FSOUND_CD_GetTrackLength(char drive, int track);
int FMOD_CALL FSOUND_CD_GetTrackTime(char drive);

// DSP units
void FMOD_CALL FSOUND_DSP_SetPriority(FSOUND_DSPUNIT* unit, int priority);
int FMOD_CALL FSOUND_DSP_GetPriority(FSOUND_DSPUNIT* unit);
void FMOD_CALL FSOUND_DSP_SetActive(FSOUND_DSPUNIT* unit, fmod_i8 active);
fmod_i8 FMOD_CALL FSOUND_DSP_GetActive(FSOUND_DSPUNIT* unit);
FSOUND_DSPUNIT* FMOD_CALL FSOUND_DSP_GetClearUnit();
FSOUND_DSPUNIT* FMOD_CALL FSOUND_DSP_GetSFXUnit();
FSOUND_DSPUNIT* FMOD_CALL FSOUND_DSP_GetMusicUnit();
FSOUND_DSPUNIT* FMOD_CALL FSOUND_DSP_GetFFTUnit();
FSOUND_DSPUNIT* FMOD_CALL FSOUND_DSP_GetClipAndCopyUnit();
// Points to 512 floats owned by the engine, so valid indexes are 0 to 511 and the caller must not
// free it. The values are only updated while the FFT unit is active.
float* FMOD_CALL FSOUND_DSP_GetSpectrum();

// Recording
fmod_i8 FMOD_CALL FSOUND_Record_SetDriver(int driver);
int FMOD_CALL FSOUND_Record_GetNumDrivers();
const char* FMOD_CALL FSOUND_Record_GetDriverName(int id);
int FMOD_CALL FSOUND_Record_GetDriver();
// Without loop, recording ends when the sample is full. With loop it wraps to the start, so
// waiting for the position to reach the full length is no longer a reliable end test.
fmod_i8 FMOD_CALL FSOUND_Record_StartSample(FSOUND_SAMPLE* sample, fmod_i8 loop);
fmod_i8 FMOD_CALL FSOUND_Record_Stop();
int FMOD_CALL FSOUND_Record_GetPosition();

// Music modules
FMUSIC_MODULE* FMOD_CALL FMUSIC_LoadSong(const char* name);
fmod_i8 FMOD_CALL FMUSIC_FreeSong(FMUSIC_MODULE* mod);
fmod_i8 FMOD_CALL FMUSIC_PlaySong(FMUSIC_MODULE* mod);
fmod_i8 FMOD_CALL FMUSIC_StopSong(FMUSIC_MODULE* mod);
fmod_i8 FMOD_CALL FMUSIC_OptimizeChannels(FMUSIC_MODULE* mod, int maxchannels, int minvolume);
fmod_i8 FMOD_CALL FMUSIC_SetReverb(fmod_i8 reverb);
fmod_i8 FMOD_CALL FMUSIC_SetLooping(FMUSIC_MODULE* mod, fmod_i8 looping);
fmod_i8 FMOD_CALL FMUSIC_SetOrder(FMUSIC_MODULE* mod, int order);
fmod_i8 FMOD_CALL FMUSIC_SetPaused(FMUSIC_MODULE* mod, fmod_i8 pause);
fmod_i8 FMOD_CALL FMUSIC_SetMasterVolume(FMUSIC_MODULE* mod, int volume);
// Sets a factor on the tempo, whereas FMUSIC_GetSpeed returns the module's own integer speed, so
// the two do not round-trip.
fmod_i8 FMOD_CALL FMUSIC_SetMasterSpeed(FMUSIC_MODULE* mod, float speed);
fmod_i8 FMOD_CALL FMUSIC_SetPanSeperation(FMUSIC_MODULE* mod, float pansep);
const char* FMOD_CALL FMUSIC_GetName(FMUSIC_MODULE* mod);
int FMOD_CALL FMUSIC_GetNumOrders(FMUSIC_MODULE* mod);
int FMOD_CALL FMUSIC_GetNumPatterns(FMUSIC_MODULE* mod);
int FMOD_CALL FMUSIC_GetNumInstruments(FMUSIC_MODULE* mod);
int FMOD_CALL FMUSIC_GetNumSamples(FMUSIC_MODULE* mod);
int FMOD_CALL FMUSIC_GetNumChannels(FMUSIC_MODULE* mod);
// The sample belongs to the module and goes away with FMUSIC_FreeSong; it must not be freed
// separately.
FSOUND_SAMPLE* FMOD_CALL FMUSIC_GetSample(FMUSIC_MODULE* mod, int sampno);
// Indexed by order, not by pattern number. Summing over all orders gives the song's length in
// rows, counting repeats: two orders naming one 64-row pattern add 128.
int FMOD_CALL FMUSIC_GetPatternLength(FMUSIC_MODULE* mod, int orderno);
fmod_i8 FMOD_CALL FMUSIC_IsPlaying(FMUSIC_MODULE* mod);
int FMOD_CALL FMUSIC_GetMasterVolume(FMUSIC_MODULE* mod);
int FMOD_CALL FMUSIC_GetOrder(FMUSIC_MODULE* mod);
int FMOD_CALL FMUSIC_GetPattern(FMUSIC_MODULE* mod);
int FMOD_CALL FMUSIC_GetSpeed(FMUSIC_MODULE* mod);
int FMOD_CALL FMUSIC_GetBPM(FMUSIC_MODULE* mod);
int FMOD_CALL FMUSIC_GetRow(FMUSIC_MODULE* mod);
int FMOD_CALL FMUSIC_GetTime(FMUSIC_MODULE* mod);

}  // extern "C"
