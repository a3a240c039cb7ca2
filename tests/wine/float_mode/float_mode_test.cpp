// A host that keeps its own x87 control word: before each call it loads one (24-, 53- or 64-bit
// precision; nearest, down, up or toward zero), calls VORN.dll, and checks that the engine was
// handed the documented figures, that the result is the documented one, and that the control
// word comes back as it was loaded.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

namespace {

using Real0 = double(__cdecl*)();
using Real1 = double(__cdecl*)(double);
using Real2 = double(__cdecl*)(double, double);
using Real3 = double(__cdecl*)(double, double, double);
using Real6 = double(__cdecl*)(double, double, double, double, double, double);
using Play = double(__cdecl*)(const char*, double, double, double);
using Load = double(__cdecl*)(double, const char*, double);
using Control = const char*(__cdecl*)(const char*);

// Filled once by load() before any call is made. All members but control are exports of VORN.dll;
// control belongs to fmod.dll and steers and reads its journal.
struct Library {
    Real6 Init;
    Real0 Close;
    Real1 MasterSeperation, MasterVolume, V_Set, C_Pan;
    Real2 V_Levels, SFX_Play;
    Real3 SFX_Position;
    Load SFX_Load;
    Play C_Play;
    Control control;
} vorn;

// Copies the address bit by bit into a pointer of the wanted type. The entry is overwritten even
// when the export is missing, so callers must heed the false result.
template <class Function>
bool find(HMODULE module, Function& entry, const char* name) {
    FARPROC proc = GetProcAddress(module, name);
    std::memcpy(&entry, &proc, sizeof entry);
    return proc != nullptr;
}

bool load() {
    HMODULE library = LoadLibraryA("VORN.dll");
    // This does not load anything: it finds the fmod.dll that came in with VORN.dll, so it must
    // follow LoadLibraryA. Control commands then go to the very engine the library calls.
    HMODULE engine = GetModuleHandleA("fmod.dll");
    if (!library || !engine) return false;
    // The control function is looked up by its ordinal, 1000, and not by a name.
    FARPROC control = GetProcAddress(engine, MAKEINTRESOURCEA(1000));
    std::memcpy(&vorn.control, &control, sizeof control);
    // The chain stops at the first missing export and leaves the later pointers null, so nothing
    // may be called after a false result.
    return control && find(library, vorn.Init, "VORN_I_Init") && find(library, vorn.Close, "VORN_I_Close") &&
           find(library, vorn.MasterSeperation, "VORN_SFX_MasterSeperation") &&
           find(library, vorn.MasterVolume, "VORN_SFX_MasterVolume") && find(library, vorn.V_Set, "VORN_V_Set") &&
           find(library, vorn.C_Pan, "VORN_C_Pan") && find(library, vorn.V_Levels, "VORN_V_Levels") &&
           find(library, vorn.SFX_Play, "VORN_SFX_Play") && find(library, vorn.SFX_Position, "VORN_SFX_Position") &&
           find(library, vorn.SFX_Load, "VORN_SFX_Load") && find(library, vorn.C_Play, "VORN_C_Play");
}

unsigned short control_word() {
    unsigned short word = 0;
    asm volatile("fnstcw %0" : "=m"(word) : : "memory");
    return word;
}

void load_control_word(unsigned short word) { asm volatile("fldcw %0" : : "m"(word) : "memory"); }

// The last engine call of the journal since the previous clear.
std::string last_engine_call() {
    // The text is copied before the next command clears the journal. Clearing here is what keeps
    // one case from seeing the engine call of the case before it.
    std::string journal = vorn.control("journal");
    vorn.control("journal clear");
    while (!journal.empty() && journal.back() == '\n') journal.pop_back();
    // With "A\nB" this finds the break and returns "B"; a journal of one line has no break and is
    // returned whole.
    std::size_t line = journal.rfind('\n');
    return line == std::string::npos ? journal : journal.substr(line + 1);
}

// The length is compared first, since the subtraction would wrap around for a text shorter than
// the ending. An empty ending matches any text, which is how a case skips the engine check.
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

// The order matters: the word is loaded right before the call and read back right after it, before
// any other code could change it. Only then is the default mode restored for the comparisons.
void run(unsigned short word, const Case& c) {
    load_control_word(word);
    // Being volatile, the result is written out as a 64-bit double here and does not linger in an
    // x87 register with extra bits.
    volatile double result = c.call();
    unsigned short after = control_word();
    load_control_word(0x037F);  // the test's own printing and comparing run in the default mode
    std::string call = last_engine_call();
    // NaN differs from itself, so two NaNs need the second test to count as equal.
    bool same_result = result == c.result || (result != result && c.result != c.result);
    bool right = same_result && after == word && ends_with(call, c.engine_call);
    if (!right) {
        ++failures;
        std::printf("FAIL control word 0x%04X, %s: result %.17g (expected %.17g), control word after 0x%04X, engine %s\n",
                    word, c.what, static_cast<double>(result), c.result, after, call.c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
    setvbuf(stdout, nullptr, _IONBF, 0);
    if (argc < 2 || !load()) {
        std::printf("FAIL usage: float_mode_test SONG (with VORN.dll and the stand-in fmod.dll beside it)\n");
        return 1;
    }
    const std::string song = argv[1];
    // The figures are ones a wrong mode would disturb. 1.0000000596046448 lies halfway between 1
    // and the next float and must give 1, yet rounding up would give 1.00000012. 4294967297.9 is
    // cut to 2^32 + 1, whose low 32 bits are 1.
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
    };
    // Bits 8 and 9 hold the precision, bits 10 and 11 the rounding. In order: 53-bit, 24-bit and
    // 64-bit, all to nearest, then 24-bit toward zero, up and down. With 18 cases this makes 108
    // runs.
    const unsigned short words[] = {0x027F, 0x007F, 0x037F, 0x0C7F, 0x087F, 0x047F};
    int runs = 0;
    for (unsigned short word : words) {
        // Set-up runs in the default mode, so a failure later belongs to the case under test and
        // not to Init or C_Play.
        load_control_word(0x037F);
        vorn.control("reset");
        vorn.Init(44100, 32, 0, 0, 0, 0);
        // The two levels add up to 0.5 + 2^-30. That sum needs more than 24 bits of precision;
        // rounded to 24 bits it could not come out as 0.50000000093132257, which the last case
        // expects.
        vorn.control("levels -1000 0.5 9.313225746154785e-10");
        if (vorn.C_Play(song.c_str(), 1, 0, 0) != 1) {
            std::printf("FAIL the song %s does not play\n", song.c_str());
            return 1;
        }
        // Drops the engine calls made by the set-up, so that the first case finds only its own.
        vorn.control("journal clear");
        for (const Case& c : cases) {
            run(word, c);
            ++runs;
        }
        vorn.Close();
    }
    std::printf("%d calls under %zu control words, %d failures\n", runs, sizeof words / sizeof words[0], failures);
    return failures ? 1 : 0;
}
