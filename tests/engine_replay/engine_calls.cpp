// The table of engine functions by name: each entry parses its arguments by the parameter
// types of the declaration, calls the linked function and prints its answer and outputs.
#include "replay_script.h"

#include "fmod_api.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace replay {
namespace {

// Stand-ins for "the engine did not write here": outputs are filled with these before a call.
constexpr std::uint32_t kUnsetBits = 0xDEADBEEFu;

// What one argument of type T becomes: a plain value, or an output slot that is printed after
// the call.
template <class T>
struct Arg {
    // The general case holds a plain input by value: numbers, flags and handles. Texts and the
    // output pointer types have their own specialisations below, and all of them offer parse, get
    // and report so that call_with can treat each argument alike.
    T value{};
    static Arg parse(Script& s, const std::string& text) {
        Arg a;
        Value v = s.evaluate(text);
        if constexpr (std::is_same_v<T, float>) {
            // Script numbers arrive as double and are narrowed here, so the engine gets the
            // nearest float.
            a.value = static_cast<float>(v.as_double());
        } else if constexpr (std::is_pointer_v<T>) {
            // A pointer parameter with no specialisation of its own takes the address the script
            // value holds, such as a handle kept from an earlier result.
            a.value = reinterpret_cast<T>(v.as_pointer());
        } else {
            // The cast follows the parameter's type, so -1 given for an unsigned int reaches the
            // engine as 4294967295.
            a.value = static_cast<T>(v.as_integer());
        }
        return a;
    }
    T get() { return value; }
    // Inputs have nothing to print, but call_with runs report over every argument, so the empty
    // member has to exist.
    void report(Script&, const std::string&, std::vector<std::string>&) {}
};

// Texts: the argument owns its bytes for the duration of the call.
template <>
struct Arg<const char*> {
    std::string text;
    // Keeps a null pointer apart from an empty text: the empty text still passes the address of a
    // zero byte.
    bool is_null = false;
    static Arg parse(Script& s, const std::string& source) {
        Arg a;
        Value v = s.evaluate(source);
        if (v.kind == Value::Text) {
            a.text = v.text;
        } else if (v.kind == Value::Pointer && v.pointer == nullptr) {
            a.is_null = true;
        } else if (v.kind == Value::Pointer) {
            // A text the engine handed out, passed back.
            a.text = static_cast<const char*>(v.pointer);
        } else if (v.kind == Value::Integer && v.integer == 0) {
            // A plain 0 counts as null, as it does in C; another integer is refused below rather
            // than used as an address.
            a.is_null = true;
        } else {
            throw std::runtime_error("a text argument expected: " + source);
        }
        return a;
    }
    // The pointer is taken only at the call, when the argument already rests in call_with's tuple.
    // A short string may keep its bytes inside the object, so a pointer taken during parse could
    // dangle once the object moved.
    const char* get() { return is_null ? nullptr : text.c_str(); }
    void report(Script&, const std::string&, std::vector<std::string>&) {}
};

// Output parameters: "&name" gives a slot pre-filled with the unset pattern, "null" passes null.
template <class P>
struct OutArg {
    P slot{};
    // False means the script passed null: get then gives the engine a null pointer and report
    // prints nothing.
    bool present = false;
    std::string name;
    static OutArg parse(Script& s, const std::string& source) {
        OutArg a;
        std::string t = trim(source);
        if (t == "null") return a;
        // A lone "&" has no name and is treated as an expression. The only expression accepted is
        // one that yields a null pointer; unlike a text argument, the integer 0 is refused here.
        if (t.size() < 2 || t[0] != '&') {
            Value v = s.evaluate(t);
            if (v.kind == Value::Pointer && v.pointer == nullptr) return a;
            throw std::runtime_error("an output (&name) or null expected: " + source);
        }
        a.present = true;
        a.name = t.substr(1);
        if constexpr (std::is_pointer_v<P>) {
            // The 32-bit pattern is widened to pointer size, with zero upper bits on a 64-bit
            // build. The test in unset() widens it the same way, so the two must change together.
            a.slot = reinterpret_cast<P>(static_cast<std::uintptr_t>(kUnsetBits));
        } else if constexpr (std::is_same_v<P, float>) {
            std::uint32_t bits = kUnsetBits;
            // The bits are copied because a cast would convert the number 3735928559 to a float,
            // whose bits differ from the pattern.
            std::memcpy(&a.slot, &bits, sizeof bits);
        } else {
            // In a signed int the pattern reads as -559038737; unset() casts back to unsigned
            // before it compares, so both signs work.
            a.slot = static_cast<P>(kUnsetBits);
        }
        return a;
    }
    // The engine writes straight into this object, so it must stay in place from the call until
    // report has read the slot.
    P* get() { return present ? &slot : nullptr; }
    bool unset() const {
        if constexpr (std::is_pointer_v<P>) {
            return reinterpret_cast<std::uintptr_t>(slot) == static_cast<std::uintptr_t>(kUnsetBits);
        } else if constexpr (std::is_same_v<P, float>) {
            std::uint32_t bits;
            std::memcpy(&bits, &slot, sizeof bits);
            return bits == kUnsetBits;
        } else {
            return static_cast<std::uint32_t>(slot) == kUnsetBits;
        }
    }
    // Runs after the call and turns the slot into a "name=value" line. A value the engine wrote is
    // also kept under that name, so later script lines can use it.
    void report(Script& s, const std::string&, std::vector<std::string>& out) {
        if (!present) return;
        if (unset()) {
            // Nothing is kept for an untouched output, so the name does not take on the fill
            // pattern as if it were an answer. tag_field relies on finding this exact line.
            out.push_back(name + "=unset");
            return;
        }
        if constexpr (std::is_same_v<P, char*>) {
            out.push_back(name + "=" + (slot ? quote_text(slot) : std::string("null")));
            // The address is kept, not the printed text. tag_field needs it to read the bytes
            // again with their proper length.
            s.keep(name, Value::of_pointer(slot));
        } else if constexpr (std::is_pointer_v<P>) {
            // Only null or not null is printed, since an address can differ from run to run; the
            // real pointer is still kept for later calls.
            out.push_back(name + "=" + (slot ? std::string("ptr") : std::string("null")));
            s.keep(name, Value::of_pointer(slot));
        } else if constexpr (std::is_same_v<P, float>) {
            out.push_back(name + "=" + format_float(slot));
            s.keep(name, Value::of_double(slot));
        } else {
            out.push_back(name + "=" + std::to_string(slot));
            s.keep(name, Value::of_integer(static_cast<long long>(slot)));
        }
    }
};

// These specialisations are needed because the general case would take "&name" as an address to
// evaluate. Each one wraps the parsed OutArg as its base and inherits get and report. A new output
// type needs its own line here.
template <> struct Arg<int*> : OutArg<int> {
    static Arg parse(Script& s, const std::string& t) { return Arg{OutArg<int>::parse(s, t)}; }
};
template <> struct Arg<unsigned int*> : OutArg<unsigned int> {
    static Arg parse(Script& s, const std::string& t) { return Arg{OutArg<unsigned int>::parse(s, t)}; }
};
template <> struct Arg<float*> : OutArg<float> {
    static Arg parse(Script& s, const std::string& t) { return Arg{OutArg<float>::parse(s, t)}; }
};
template <> struct Arg<void**> : OutArg<void*> {
    static Arg parse(Script& s, const std::string& t) { return Arg{OutArg<void*>::parse(s, t)}; }
};
template <> struct Arg<char**> : OutArg<char*> {
    static Arg parse(Script& s, const std::string& t) { return Arg{OutArg<char*>::parse(s, t)}; }
};

// Makes the printed form of a direct result. The order of the branches matters: float* and the
// character pointers must be tested before the general pointer case, which would print them as
// handles.
template <class R>
std::string format_result(Script& s, R r) {
    if constexpr (std::is_same_v<R, float*>) {
        return format_spectrum(r);
    } else if constexpr (std::is_same_v<R, const char*> || std::is_same_v<R, char*>) {
        return r ? quote_text(r) : std::string("null");
    } else if constexpr (std::is_pointer_v<R>) {
        // Handles print under a name the script supplies instead of their address.
        return s.handle_name(r);
    } else if constexpr (std::is_same_v<R, float>) {
        return format_float(r);
    } else if constexpr (std::is_same_v<R, unsigned int>) {
        return std::to_string(r);
    } else {
        return std::to_string(static_cast<long long>(r));
    }
}

// Makes the value a script can go on using, beside the printed form from format_result. A null
// text becomes a null pointer value, which a text argument accepts again as null.
template <class R>
Value keep_result(R r) {
    if constexpr (std::is_same_v<R, const char*> || std::is_same_v<R, char*>) {
        return r ? Value::of_text(r) : Value::of_pointer(nullptr);
    } else if constexpr (std::is_pointer_v<R>) {
        // The const is cast away only because the value stores a plain void*.
        return Value::of_pointer(const_cast<void*>(static_cast<const void*>(r)));
    } else if constexpr (std::is_same_v<R, float>) {
        return Value::of_double(r);
    } else {
        return Value::of_integer(static_cast<long long>(r));
    }
}

using Caller = std::function<Answer(Script&, const std::vector<std::string>&)>;

// Parses every argument, makes the call, then formats the result and collects the outputs in
// parameter order. An argument that cannot be parsed throws before the engine is reached, so a
// faulty script line has no effect on its state.
template <class R, class... A, std::size_t... I>
Answer call_with(Script& s, R(FMOD_CALL* f)(A...), const std::vector<std::string>& args, std::index_sequence<I...>) {
    // The count has to match before the tuple is built, because args[I] is not range checked.
    if (args.size() != sizeof...(A)) {
        throw std::runtime_error("takes " + std::to_string(sizeof...(A)) + " arguments, given " +
                                 std::to_string(args.size()));
    }
    // Brace initialisation parses the arguments left to right.
    std::tuple<Arg<A>...> parsed{Arg<A>::parse(s, args[I])...};
    Answer answer;
    if constexpr (std::is_void_v<R>) {
        // C++ leaves the order of evaluating call arguments open. That does no harm here: the
        // script expressions were evaluated above, and get only hands out finished values or
        // addresses.
        f(std::get<I>(parsed).get()...);
        answer.result = "void";
    } else {
        R r = f(std::get<I>(parsed).get()...);
        answer.result = format_result(s, r);
        answer.kept = keep_result(r);
        answer.has_value = true;
    }
    (std::get<I>(parsed).report(s, args[I], answer.outputs), ...);
    return answer;
}

// Hides a function's signature behind the common Caller type. R and A are deduced from the
// function pointer, so the declaration alone decides how the arguments are parsed and the result
// printed.
template <class R, class... A>
Caller caller(R(FMOD_CALL* f)(A...)) {
    return [f](Script& s, const std::vector<std::string>& args) {
        return call_with(s, f, args, std::index_sequence_for<A...>{});
    };
}

// The tag field's value is as many bytes as its length says, not a zero-ended text.
Answer tag_field(Script& s, const std::vector<std::string>& args) {
    // The ordinary path makes the call and keeps the outputs; the code below only rewrites the
    // printed line of the value.
    Answer a = caller(&FSOUND_Stream_GetTagField)(s, args);
    std::string value_name, length_name;
    if (args.size() == 6) {
        std::string v = trim(args[4]), l = trim(args[5]);
        if (v.size() > 1 && v[0] == '&') value_name = v.substr(1);
        if (l.size() > 1 && l[0] == '&') length_name = l.substr(1);
    }
    // If either output was passed as null, the length or the bytes are not known, and the ordinary
    // lines stand.
    if (value_name.empty() || length_name.empty()) return a;
    for (const auto& out : a.outputs) {
        // An unset output was not kept by this call, so the lookup below could find an older value
        // under the same name.
        if (out == value_name + "=unset" || out == length_name + "=unset") return a;
    }
    Value value = s.lookup(value_name), length = s.lookup(length_name);
    if (value.kind != Value::Pointer || value.pointer == nullptr || length.kind != Value::Integer) return a;
    for (auto& out : a.outputs) {
        // The "=" belongs to the prefix so that an output named "v" does not match the line
        // "value=...".
        if (out.rfind(value_name + "=", 0) == 0) {
            // A negative length counts as 0 and prints no bytes. With length 5, the bytes a b 0 c
            // d are all printed, where the ordinary line would end after b.
            long long n = length.integer < 0 ? 0 : length.integer;
            out = value_name + "=" + quote_bytes(static_cast<const char*>(value.pointer), static_cast<std::size_t>(n));
        }
    }
    return a;
}

// The key is the identifier as written, so scripts use the exact name from the declaration.
#define ENTRY(name) {#name, caller(&name)}

// Built on the first call and then shared. Taking each function's address makes the program need
// it at link time, which is why functions that may be absent belong in kExtras instead.
// FSOUND_Stream_GetTagField is entered by hand because its value needs tag_field.
const std::map<std::string, Caller>& table() {
    static const std::map<std::string, Caller> calls = {
        ENTRY(FSOUND_SetOutput), ENTRY(FSOUND_SetDriver), ENTRY(FSOUND_SetBufferSize), ENTRY(FSOUND_SetHWND),
        ENTRY(FSOUND_SetMinHardwareChannels), ENTRY(FSOUND_SetMaxHardwareChannels), ENTRY(FSOUND_Init),
        ENTRY(FSOUND_Close), ENTRY(FSOUND_SetSpeakerMode), ENTRY(FSOUND_SetSFXMasterVolume),
        ENTRY(FSOUND_SetPanSeperation), ENTRY(FSOUND_GetVersion), ENTRY(FSOUND_GetDriver),
        ENTRY(FSOUND_GetNumDrivers), ENTRY(FSOUND_GetDriverName), ENTRY(FSOUND_GetOutputRate),
        ENTRY(FSOUND_GetSFXMasterVolume), ENTRY(FSOUND_GetNumHardwareChannels), ENTRY(FSOUND_GetChannelsPlaying),
        ENTRY(FSOUND_GetCPUUsage),
        ENTRY(FSOUND_Sample_Load), ENTRY(FSOUND_Sample_Alloc), ENTRY(FSOUND_Sample_Free), ENTRY(FSOUND_Sample_Lock),
        ENTRY(FSOUND_Sample_Unlock), ENTRY(FSOUND_Sample_SetDefaults), ENTRY(FSOUND_Sample_Get),
        ENTRY(FSOUND_Sample_GetName), ENTRY(FSOUND_Sample_GetLength), ENTRY(FSOUND_Sample_GetDefaults),
        ENTRY(FSOUND_Sample_GetMode),
        ENTRY(FSOUND_PlaySound), ENTRY(FSOUND_PlaySoundEx), ENTRY(FSOUND_StopSound), ENTRY(FSOUND_SetFrequency),
        ENTRY(FSOUND_SetVolume), ENTRY(FSOUND_SetVolumeAbsolute), ENTRY(FSOUND_SetPan), ENTRY(FSOUND_SetSurround),
        ENTRY(FSOUND_SetMute), ENTRY(FSOUND_SetReserved), ENTRY(FSOUND_SetPaused), ENTRY(FSOUND_SetLoopMode),
        ENTRY(FSOUND_SetCurrentPosition), ENTRY(FSOUND_IsPlaying), ENTRY(FSOUND_GetFrequency), ENTRY(FSOUND_GetVolume),
        ENTRY(FSOUND_GetPan), ENTRY(FSOUND_GetSurround), ENTRY(FSOUND_GetMute), ENTRY(FSOUND_GetReserved),
        ENTRY(FSOUND_GetPaused), ENTRY(FSOUND_GetCurrentPosition), ENTRY(FSOUND_GetCurrentLevels),
        ENTRY(FSOUND_FX_Enable), ENTRY(FSOUND_FX_Disable), ENTRY(FSOUND_FX_SetChorus), ENTRY(FSOUND_FX_SetCompressor),
        ENTRY(FSOUND_FX_SetDistortion), ENTRY(FSOUND_FX_SetEcho), ENTRY(FSOUND_FX_SetFlanger), ENTRY(FSOUND_FX_SetGargle),
        ENTRY(FSOUND_FX_SetI3DL2Reverb), ENTRY(FSOUND_FX_SetParamEQ), ENTRY(FSOUND_FX_SetWavesReverb),
        ENTRY(FSOUND_Stream_Open), ENTRY(FSOUND_Stream_Close), ENTRY(FSOUND_Stream_Play), ENTRY(FSOUND_Stream_Stop),
        ENTRY(FSOUND_Stream_SetPosition), ENTRY(FSOUND_Stream_GetPosition), ENTRY(FSOUND_Stream_SetTime),
        ENTRY(FSOUND_Stream_GetTime), ENTRY(FSOUND_Stream_GetLength), ENTRY(FSOUND_Stream_GetLengthMs),
        ENTRY(FSOUND_Stream_SetSubStream), ENTRY(FSOUND_Stream_GetNumTagFields),
        {"FSOUND_Stream_GetTagField", tag_field},
        ENTRY(FSOUND_Stream_Net_SetProxy), ENTRY(FSOUND_Stream_Net_GetLastServerStatus),
        ENTRY(FSOUND_Stream_Net_SetBufferProperties), ENTRY(FSOUND_Stream_Net_GetBufferProperties),
        ENTRY(FSOUND_Stream_Net_GetStatus),
        ENTRY(FSOUND_CD_Play), ENTRY(FSOUND_CD_SetPlayMode), ENTRY(FSOUND_CD_Stop), ENTRY(FSOUND_CD_SetPaused),
        ENTRY(FSOUND_CD_SetVolume), ENTRY(FSOUND_CD_SetTrackTime), ENTRY(FSOUND_CD_Eject), ENTRY(FSOUND_CD_GetPaused),
        ENTRY(FSOUND_CD_GetTrack), ENTRY(FSOUND_CD_GetNumTracks), ENTRY(FSOUND_CD_GetTrackLength),
        ENTRY(FSOUND_CD_GetTrackTime),
        ENTRY(FSOUND_DSP_SetPriority), ENTRY(FSOUND_DSP_GetPriority), ENTRY(FSOUND_DSP_SetActive),
        ENTRY(FSOUND_DSP_GetActive), ENTRY(FSOUND_DSP_GetClearUnit), ENTRY(FSOUND_DSP_GetSFXUnit),
        ENTRY(FSOUND_DSP_GetMusicUnit), ENTRY(FSOUND_DSP_GetFFTUnit), ENTRY(FSOUND_DSP_GetClipAndCopyUnit),
        ENTRY(FSOUND_DSP_GetSpectrum),
        ENTRY(FSOUND_Record_SetDriver), ENTRY(FSOUND_Record_GetNumDrivers), ENTRY(FSOUND_Record_GetDriverName),
        ENTRY(FSOUND_Record_GetDriver), ENTRY(FSOUND_Record_StartSample), ENTRY(FSOUND_Record_Stop),
        ENTRY(FSOUND_Record_GetPosition),
        ENTRY(FMUSIC_LoadSong), ENTRY(FMUSIC_FreeSong), ENTRY(FMUSIC_PlaySong), ENTRY(FMUSIC_StopSong),
        ENTRY(FMUSIC_OptimizeChannels), ENTRY(FMUSIC_SetReverb), ENTRY(FMUSIC_SetLooping), ENTRY(FMUSIC_SetOrder),
        ENTRY(FMUSIC_SetPaused), ENTRY(FMUSIC_SetMasterVolume), ENTRY(FMUSIC_SetMasterSpeed),
        ENTRY(FMUSIC_SetPanSeperation), ENTRY(FMUSIC_GetName), ENTRY(FMUSIC_GetNumOrders), ENTRY(FMUSIC_GetNumPatterns),
        ENTRY(FMUSIC_GetNumInstruments), ENTRY(FMUSIC_GetNumSamples), ENTRY(FMUSIC_GetNumChannels),
        ENTRY(FMUSIC_GetSample), ENTRY(FMUSIC_GetPatternLength), ENTRY(FMUSIC_IsPlaying), ENTRY(FMUSIC_GetMasterVolume),
        ENTRY(FMUSIC_GetOrder), ENTRY(FMUSIC_GetPattern), ENTRY(FMUSIC_GetSpeed), ENTRY(FMUSIC_GetBPM),
        ENTRY(FMUSIC_GetRow), ENTRY(FMUSIC_GetTime),
    };
    return calls;
}

// Functions the real engine has beyond the interface the library uses. They are looked up when a
// script calls them; an engine without them answers that it lacks them (a disagreement, not a
// fault of the script).
struct ExtraFunction {
    const char* name;
    // The name a 32-bit Windows DLL exports for a stdcall function: an underscore in front, then
    // "@" and the bytes of its arguments. "@4" stands for one 4-byte pointer.
    const char* decorated;
};
// call_extra calls every row through the one IsFinished type, so a function with another signature
// needs more than a new row.
constexpr ExtraFunction kExtras[] = {{"FMUSIC_IsFinished", "_FMUSIC_IsFinished@4"}};

void* find_extra(const ExtraFunction& f) {
#if defined(_WIN32)
    // Finds only a module already loaded under this name and takes no reference to it. If there is
    // none, the function counts as missing.
    HMODULE engine = GetModuleHandleA("fmod.dll");
    return engine ? reinterpret_cast<void*>(GetProcAddress(engine, f.decorated)) : nullptr;
#else
    // Searches the program and the libraries loaded with it, by the undecorated name.
    return dlsym(RTLD_DEFAULT, f.name);
#endif
}

// True means the name is known, even when the engine lacks the function; false means no row has
// that name, and answer is left alone.
bool call_extra(Script& s, const std::string& name, const std::vector<std::string>& args, Answer& answer) {
    for (const auto& f : kExtras) {
        if (name != f.name) continue;
        void* found = find_extra(f);
        if (!found) {
            // The arguments are neither parsed nor counted here, and no value is marked as
            // available to the script.
            answer.result = "not in this engine";
            return true;
        }
        using IsFinished = fmod_i8(FMOD_CALL*)(FMUSIC_MODULE*);
        answer = caller(reinterpret_cast<IsFinished>(found))(s, args);
        return true;
    }
    return false;
}

}  // namespace

// Counts the distinct names in the table; the extras are not included.
std::size_t engine_call_count() { return table().size(); }

// The table comes first and the extras are tried only for a name it lacks. False means neither
// knows the name. Errors in the arguments are not turned into false: they leave as exceptions from
// call_with.
bool call_engine(Script& s, const std::string& name, const std::vector<std::string>& args, Answer& answer) {
    auto found = table().find(name);
    if (found == table().end()) return call_extra(s, name, args, answer);
    answer = found->second(s, args);
    return true;
}

}  // namespace replay
