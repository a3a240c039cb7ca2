// A host that keeps its own floating-point modes: before each call it loads an x87 control word
// (24-, 53- or 64-bit precision; nearest, down, up or toward zero) or an MXCSR (directed
// rounding, flush-to-zero, denormals-are-zero, an unmasked exception, a raised flag), calls
// VORN.dll, and checks that the engine was handed the documented figures, that the result is the
// documented one, and that the control word or MXCSR comes back as it was loaded.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

namespace {

using Real0 = double(__cdecl*)();
using Percent = double(__cdecl*)(double);
using Real1 = double(__cdecl*)(double);
using Real2 = double(__cdecl*)(double, double);
using Real3 = double(__cdecl*)(double, double, double);
using Real6 = double(__cdecl*)(double, double, double, double, double, double);
using Play = double(__cdecl*)(const char*, double, double, double);
using Load = double(__cdecl*)(double, const char*, double);
using Control = const char*(__cdecl*)(const char*);

// Entry points that load() looks up by name, plus the engine's own control entry. They stay null
// until load() has run, so nothing may be called through vorn before it returns true.
struct Library {
    Real6 Init;
    Real0 Close;
    Real0 CPU;
    Real1 MasterSeperation, MasterVolume, V_Set, C_Pan, PercentComplete;
    Real2 V_Levels, SFX_Play;
    Real3 SFX_Position;
    Load SFX_Load;
    Play C_Play;
    Control control;
} vorn;

// Copies the bits of the untyped FARPROC into the typed pointer, so one template serves every
// signature. The entry is overwritten even when the lookup fails, so a missing export leaves it
// null and the return value reports it.
template <class Function>
bool find(HMODULE module, Function& entry, const char* name) {
    FARPROC proc = GetProcAddress(module, name);
    std::memcpy(&entry, &proc, sizeof entry);
    return proc != nullptr;
}

// The order matters: GetModuleHandleA only finds a module that is already in the process, so
// fmod.dll must have come in with VORN.dll by then. The control entry is fetched by ordinal 1000
// rather than by name. The chain stops at the first export it can't find.
bool load() {
    HMODULE library = LoadLibraryA("VORN.dll");
    HMODULE engine = GetModuleHandleA("fmod.dll");
    if (!library || !engine) return false;
    FARPROC control = GetProcAddress(engine, MAKEINTRESOURCEA(1000));
    std::memcpy(&vorn.control, &control, sizeof control);
    return control && find(library, vorn.Init, "VORN_I_Init") && find(library, vorn.Close, "VORN_I_Close") &&
           find(library, vorn.MasterSeperation, "VORN_SFX_MasterSeperation") &&
           find(library, vorn.MasterVolume, "VORN_SFX_MasterVolume") && find(library, vorn.V_Set, "VORN_V_Set") &&
           find(library, vorn.C_Pan, "VORN_C_Pan") && find(library, vorn.V_Levels, "VORN_V_Levels") &&
           find(library, vorn.SFX_Play, "VORN_SFX_Play") && find(library, vorn.SFX_Position, "VORN_SFX_Position") &&
           find(library, vorn.SFX_Load, "VORN_SFX_Load") && find(library, vorn.C_Play, "VORN_C_Play") &&
           find(library, vorn.CPU, "VORN_FMOD_CPU") && find(library, vorn.PercentComplete, "VORN_C_PercentComplete");
}

// Stores the x87 control word without changing it. The volatile and the memory clobber keep the
// compiler from dropping the read or moving it across the call being tested.
unsigned short control_word() {
    unsigned short word = 0;
    asm volatile("fnstcw %0" : "=m"(word) : : "memory");
    return word;
}

void load_control_word(unsigned short word) { asm volatile("fldcw %0" : : "m"(word) : "memory"); }

unsigned int mxcsr() {
    unsigned int value = 0;
    asm volatile("stmxcsr %0" : "=m"(value) : : "memory");
    return value;
}

void load_mxcsr(unsigned int value) { asm volatile("ldmxcsr %0" : : "m"(value) : "memory"); }

// The defaults: every exception masked and rounding to nearest, with 64-bit x87 precision, and for
// MXCSR no flushing and no raised flags.
constexpr unsigned short kDefaultControlWord = 0x037F;
constexpr unsigned int kDefaultMxcsr = 0x1F80;

// One host setting: an x87 control word (with the default MXCSR) or an MXCSR (with the default
// control word).
struct Mode {
    bool sse;
    unsigned int value;
    // Sets both registers each time, so the setting under test is the only departure from the
    // defaults and nothing carries over from the mode before.
    void load() const {
        load_control_word(sse ? kDefaultControlWord : static_cast<unsigned short>(value));
        load_mxcsr(sse ? value : kDefaultMxcsr);
    }
    unsigned int read() const { return sse ? mxcsr() : control_word(); }
    const char* name() const { return sse ? "MXCSR" : "control word"; }
};

// The last engine call of the journal since the previous clear.
std::string last_engine_call() {
    // Copied into a string before the next control command, so the text no longer depends on the
    // returned pointer.
    std::string journal = vorn.control("journal");
    vorn.control("journal clear");
    while (!journal.empty() && journal.back() == '\n') journal.pop_back();
    // Trailing newlines are gone by now, otherwise the part after the last one would be empty:
    // "a\nb\n" gives "b". An empty journal gives "".
    std::size_t line = journal.rfind('\n');
    return line == std::string::npos ? journal : journal.substr(line + 1);
}

// The size test comes first because the subtraction would wrap for a text shorter than the ending.
// An empty ending matches any text, which is how a case skips the engine check.
bool ends_with(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

struct Case {
    const char* what;
    std::function<double()> call;
    double result;
    const char* engine_call;  // how the last engine call ends ("" for no check)
};

int failures = 0;

// Between loading the mode and reading it back there is only the call and the store of its result,
// so a difference in the register comes from the call.
void run(const Mode& mode, const Case& c) {
    mode.load();
    // The volatile store makes the compiler write the result to a 64-bit double here, before the
    // modes are reset below.
    volatile double result = c.call();
    unsigned int after = mode.read();
    Mode{true, kDefaultMxcsr}.load();  // the test's own printing and comparing run in the default modes
    std::string call = last_engine_call();
    // Exact comparison, without a tolerance. Only a NaN differs from itself, so the second half
    // accepts a NaN where one is expected.
    bool same_result = result == c.result || (result != result && c.result != c.result);
    // The whole register is compared, so for MXCSR an exception flag newly raised by the call, or
    // a host's flag it cleared, fails too.
    bool right = same_result && after == mode.value && ends_with(call, c.engine_call);
    if (!right) {
        ++failures;
        std::printf("FAIL %s 0x%04X, %s: result %.17g (expected %.17g), after the call 0x%04X, engine %s\n",
                    mode.name(), mode.value, c.what, static_cast<double>(result), c.result, after, call.c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Unbuffered, so lines already printed survive if a call crashes under an unusual mode.
    setvbuf(stdout, nullptr, _IONBF, 0);
    if (argc < 2 || !load()) {
        std::printf("FAIL usage: float_mode_test SONG (with VORN.dll and the stand-in fmod.dll beside it)\n");
        return 1;
    }
    const std::string song = argv[1];
    // The expected figures are the same under every mode. The ties are 1 + 2^-24 and 1 + 3 *
    // 2^-24, each halfway between two floats. The position 4294967297.9 truncates to 2^32 + 1,
    // whose low 32 bits are 1.
    const Case cases[] = {
        {"1.7 as an engine float", [] { return vorn.MasterSeperation(1.7); }, 0, "FSOUND_SetPanSeperation(1.70000005)"},
        {"0.1 as an engine float", [] { return vorn.MasterSeperation(0.1); }, 0, "FSOUND_SetPanSeperation(0.100000001)"},
        {"a tie rounds to even (down)", [] { return vorn.MasterSeperation(1.0000000596046448); }, 0,
         "FSOUND_SetPanSeperation(1)"},
        {"a tie rounds to even (up)", [] { return vorn.MasterSeperation(1.0000001788139343); }, 0,
         "FSOUND_SetPanSeperation(1.00000024)"},
        {"-1.7 as an engine float", [] { return vorn.MasterSeperation(-1.7); }, 0, "FSOUND_SetPanSeperation(-1.70000005)"},
        {"half an ulp past FLT_MAX", [] { return vorn.MasterSeperation(3.4028235677973366e38); }, 0,
         "FSOUND_SetPanSeperation(inf)"},
        {"just below that", [] { return vorn.MasterSeperation(3.4028235e38); }, 0, "FSOUND_SetPanSeperation(3.40282347e+38)"},
        {"a float subnormal", [] { return vorn.MasterSeperation(1e-45); }, 0, "FSOUND_SetPanSeperation(1.40129846e-45)"},
        {"-0.0 keeps its sign", [] { return vorn.MasterSeperation(-0.0); }, 0, "FSOUND_SetPanSeperation(-0)"},
        {"200.9 truncates", [] { return vorn.MasterVolume(200.9); }, 0, "FSOUND_SetSFXMasterVolume(200)"},
        {"-2.9 truncates toward zero", [] { return vorn.MasterVolume(-2.9); }, 0, "FSOUND_SetSFXMasterVolume(-2)"},
        {"1e300 saturates", [] { return vorn.MasterVolume(1e300); }, 0, "FSOUND_SetSFXMasterVolume(2147483647)"},
        {"a position keeps the low 32 bits", [] { return vorn.SFX_Position(0, 0, 4294967297.9); }, 0,
         "FSOUND_SetCurrentPosition(0, 1)"},
        {"position -1", [] { return vorn.SFX_Position(0, 0, -1); }, 0, "FSOUND_SetCurrentPosition(0, 4294967295)"},
        {"flag 257 is on", [] { return vorn.V_Set(257); }, 0, ", 1)"},
        {"flag 256.5 is off", [] { return vorn.V_Set(256.5); }, 0, ", 0)"},
        {"a module's pan separation 1.7 / 255", [] { return vorn.C_Pan(1.7); }, 1, ", 0.00666666683)"},
        {"levels summed in double precision", [] { return vorn.V_Levels(-1000, 0); }, 0.50000000093132257, ""},
        // Row 1 of 3: a float quotient, which every directed rounding mode rounds differently.
        {"a third of the song", [] { return vorn.PercentComplete(1); }, 0.3333333432674408, ""},
        {"a subnormal engine float is no zero", [] { return vorn.CPU(); }, 9.183549615799121e-41, ""},
    };
    // The first six are control words: 53-, 24- and 64-bit precision rounding to nearest, then
    // 24-bit precision rounding toward zero, up and down.
    const Mode modes[] = {
        {false, 0x027F}, {false, 0x007F}, {false, 0x037F}, {false, 0x0C7F}, {false, 0x087F}, {false, 0x047F},
        // round down, up, toward zero; flush-to-zero with denormals-are-zero; inexact unmasked;
        // a flag the host had raised (invalid); toward zero with both flushes.
        {true, 0x3F80}, {true, 0x5F80}, {true, 0x7F80}, {true, 0x9FC0}, {true, 0x1780}, {true, 0x1F81},
        {true, 0xFFC0}};
    int runs = 0;
    for (const Mode& mode : modes) {
        // The setup below runs in the default modes, so only the calls made by run() see the
        // host's setting.
        Mode{true, kDefaultMxcsr}.load();
        vorn.control("reset");
        vorn.Init(44100, 32, 0, 0, 0, 0);
        // The last two levels are 2^-1 and 2^-30. Their sum needs 30 significant bits, so a float
        // sum would lose the small one and give 0.5.
        vorn.control("levels -1000 0.5 9.313225746154785e-10");
        vorn.control("answer FMUSIC_GetNumOrders 1");
        vorn.control("answer FMUSIC_GetOrder 0");
        vorn.control("answer FMUSIC_GetRow 1");
        vorn.control("answer FMUSIC_GetPatternLength 3");
        // Below the smallest normal float, about 1.18e-38, so a flush-to-zero or
        // denormals-are-zero mode left in force could turn it into 0.
        vorn.control("answer FSOUND_GetCPUUsage 9.183549615799121e-41");
        if (vorn.C_Play(song.c_str(), 1, 0, 0) != 1) {
            std::printf("FAIL the song %s does not play\n", song.c_str());
            return 1;
        }
        // Drops the setup's engine calls, so the first case can't match one of them.
        vorn.control("journal clear");
        for (const Case& c : cases) {
            run(mode, c);
            ++runs;
        }
        vorn.Close();
    }
    std::printf("%d calls under %zu x87 control words and MXCSR values, %d failures\n", runs,
                sizeof modes / sizeof modes[0], failures);
    return failures ? 1 : 0;
}
