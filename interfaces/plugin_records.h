// The records through which a player drives Winamp plug-ins: In_Module (input, 38 members) and
// Out_Module (output, 20 members). Every member is one machine word in this order with no
// padding, and every function pointer uses the C calling convention. Written from the binary
// facts of the interface; the sample and test plug-ins are built from this same header.
#pragma once

#if defined(_WIN32)
#define PLUGIN_CALL __cdecl
#else
#define PLUGIN_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef void* PluginWindow;    // HWND
typedef void* PluginInstance;  // HINSTANCE of the plug-in DLL

struct Out_Module {
    int version;
    char* description;
    int id;
    PluginWindow hMainWindow;      // written by the host
    PluginInstance hDllInstance;   // written by the host
    void(PLUGIN_CALL* Config)(PluginWindow parent);
    void(PLUGIN_CALL* About)(PluginWindow parent);
    void(PLUGIN_CALL* Init)(void);
    void(PLUGIN_CALL* Quit)(void);
    // Negative on failure, else the latency in ms.
    int(PLUGIN_CALL* Open)(int rate, int channels, int bits, int buffer_ms, int prebuffer_ms);
    void(PLUGIN_CALL* Close)(void);
    int(PLUGIN_CALL* Write)(char* data, int bytes);  // 0 on success
    int(PLUGIN_CALL* CanWrite)(void);                // bytes that may be written now
    int(PLUGIN_CALL* IsPlaying)(void);
    int(PLUGIN_CALL* Pause)(int pause);  // the previous pause state
    void(PLUGIN_CALL* SetVolume)(int volume);
    void(PLUGIN_CALL* SetPan)(int pan);
    void(PLUGIN_CALL* Flush)(int time_ms);
    int(PLUGIN_CALL* GetOutputTime)(void);
    int(PLUGIN_CALL* GetWrittenTime)(void);
};

struct In_Module {
    int version;
    char* description;
    PluginWindow hMainWindow;     // written by the host
    PluginInstance hDllInstance;  // written by the host
    char* FileExtensions;
    int is_seekable;
    int UsesOutputPlug;
    void(PLUGIN_CALL* Config)(PluginWindow parent);
    void(PLUGIN_CALL* About)(PluginWindow parent);
    void(PLUGIN_CALL* Init)(void);
    void(PLUGIN_CALL* Quit)(void);
    void(PLUGIN_CALL* GetFileInfo)(char* file, char* title, int* length_ms);
    int(PLUGIN_CALL* InfoBox)(char* file, PluginWindow parent);
    int(PLUGIN_CALL* IsOurFile)(char* name);
    int(PLUGIN_CALL* Play)(char* name);  // 0 accepted, nonzero refused
    void(PLUGIN_CALL* Pause)(void);
    void(PLUGIN_CALL* UnPause)(void);
    int(PLUGIN_CALL* IsPaused)(void);
    void(PLUGIN_CALL* Stop)(void);
    int(PLUGIN_CALL* GetLength)(void);      // ms
    int(PLUGIN_CALL* GetOutputTime)(void);  // ms
    void(PLUGIN_CALL* SetOutputTime)(int ms);
    void(PLUGIN_CALL* SetVolume)(int volume);
    void(PLUGIN_CALL* SetPan)(int pan);
    // Visualisation and DSP services, written by the host.
    void(PLUGIN_CALL* SAVSAInit)(int max_latency_ms, int rate);
    void(PLUGIN_CALL* SAVSADeInit)(void);
    void(PLUGIN_CALL* SAAddPCMData)(void* pcm, int channels, int bits, int timestamp);
    int(PLUGIN_CALL* SAGetMode)(void);
    void(PLUGIN_CALL* SAAdd)(void* data, int timestamp, int csa);
    void(PLUGIN_CALL* VSAAddPCMData)(void* pcm, int channels, int bits, int timestamp);
    int(PLUGIN_CALL* VSAGetMode)(int* spec_channels, int* wave_channels);
    void(PLUGIN_CALL* VSAAdd)(void* data, int timestamp);
    void(PLUGIN_CALL* VSASetInfo)(int a, int b);
    int(PLUGIN_CALL* dsp_isactive)(void);
    int(PLUGIN_CALL* dsp_dosamples)(short* samples, int count, int bits, int channels, int rate);
    void(PLUGIN_CALL* EQSet)(int on, char data[10], int preamp);
    void(PLUGIN_CALL* SetInfo)(int bitrate, int rate, int stereo, int synched);
    struct Out_Module* outMod;  // written by the host
};

#ifdef __cplusplus
}
#endif

#if defined(_WIN32) && !defined(_WIN64) && defined(__cplusplus)
static_assert(sizeof(In_Module) == 38 * 4, "In_Module is 38 words");
static_assert(sizeof(Out_Module) == 20 * 4, "Out_Module is 20 words");
static_assert(__builtin_offsetof(In_Module, outMod) == 37 * 4, "outMod is the last word");
static_assert(__builtin_offsetof(Out_Module, GetWrittenTime) == 19 * 4, "GetWrittenTime is the last word");
#endif
