// In the Windows build MPEG frames go to the system's MPEG Layer-3 codec through the Audio
// Compression Manager. msacm32.dll is loaded on the first MP3, so that the engine imports
// nothing more for hosts that never open one.
#include <windows.h>
// windows.h first: these need its types.
#include <mmreg.h>
#include <msacm.h>

#include "mp3_codec.h"

namespace standin {

namespace {

// Entry points looked up at run time; decltype takes each signature from msacm.h without linking
// to the library. A pointer stays null when its lookup fails.
struct Acm {
    decltype(&acmStreamOpen) open = nullptr;
    decltype(&acmStreamClose) close = nullptr;
    decltype(&acmStreamPrepareHeader) prepare = nullptr;
    decltype(&acmStreamUnprepareHeader) unprepare = nullptr;
    decltype(&acmStreamConvert) convert = nullptr;
};

// GetProcAddress gives a generic function pointer, so it passes through void* to reach the type
// deduced from the field.
template <class F>
void bind(HMODULE module, const char* name, F& function) {
    function = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// Null when the system has no ACM.
const Acm* acm() {
    // The static runs the load once, on the first call; a failed load is remembered, not retried.
    // The module is never freed, which keeps the pointers valid.
    static const Acm functions = [] {
        Acm f;
        if (HMODULE module = LoadLibraryA("msacm32.dll")) {
            bind(module, "acmStreamOpen", f.open);
            bind(module, "acmStreamClose", f.close);
            bind(module, "acmStreamPrepareHeader", f.prepare);
            bind(module, "acmStreamUnprepareHeader", f.unprepare);
            bind(module, "acmStreamConvert", f.convert);
        }
        return f;
    }();
    // All five are needed, so a partial set counts as no ACM at all.
    bool complete = functions.open && functions.close && functions.prepare && functions.unprepare && functions.convert;
    return complete ? &functions : nullptr;
}

// Holds one conversion stream from MP3 to 16-bit PCM. open() must succeed before restart() or
// decode(), since it sets acm_ and both formats.
class AcmCodec final : public Mp3Codec {
public:
    ~AcmCodec() override {
        if (stream_) acm_->close(stream_, 0);
    }

    bool open(const Mp3Stream& stream) {
        acm_ = acm();
        if (!acm_) return false;
        source_.wfx.wFormatTag = WAVE_FORMAT_MPEGLAYER3;
        source_.wfx.nChannels = static_cast<WORD>(stream.channels);
        source_.wfx.nSamplesPerSec = static_cast<DWORD>(stream.rate);
        // The bitrate is in kilobits per second: 128 gives 128 * 1000 / 8 = 16000 bytes.
        source_.wfx.nAvgBytesPerSec = static_cast<DWORD>(stream.first_bitrate) * 1000 / 8;
        source_.wfx.nBlockAlign = 1;
        source_.wfx.wBitsPerSample = 0;
        source_.wfx.cbSize = MPEGLAYER3_WFX_EXTRA_BYTES;
        source_.wID = MPEGLAYER3_ID_MPEG;
        source_.fdwFlags = MPEGLAYER3_FLAG_PADDING_ISO;
        // Needs at least one frame in the stream, as the first one's size describes the block.
        source_.nBlockSize = static_cast<WORD>(stream.frames.front().size);
        source_.nFramesPerBlock = 1;
        source_.nCodecDelay = 0;
        target_.wFormatTag = WAVE_FORMAT_PCM;
        target_.nChannels = static_cast<WORD>(stream.channels);
        target_.nSamplesPerSec = static_cast<DWORD>(stream.rate);
        target_.wBitsPerSample = 16;
        target_.nBlockAlign = static_cast<WORD>(stream.channels * 2);
        target_.nAvgBytesPerSec = target_.nSamplesPerSec * target_.nBlockAlign;
        target_.cbSize = 0;
        return restart();
    }

    bool restart() override {
        if (stream_) acm_->close(stream_, 0);
        // Cleared so that a failed reopening does not leave the closed handle for the destructor
        // to close again.
        stream_ = nullptr;
        first_ = true;
        return acm_->open(&stream_, nullptr, &source_.wfx, &target_, nullptr, 0, 0, ACM_STREAMOPENF_NONREALTIME) == 0;
    }

    bool decode(const uint8_t* frame, std::size_t size, std::vector<int16_t>& out) override {
        ACMSTREAMHEADER header{};
        header.cbStruct = sizeof header;
        header.pbSrc = const_cast<BYTE*>(frame);
        header.cbSrcLength = static_cast<DWORD>(size);
        header.pbDst = reinterpret_cast<BYTE*>(pcm_);
        header.cbDstLength = sizeof pcm_;
        if (acm_->prepare(stream_, &header, 0) != 0) return false;
        // Only the first conversion after a restart carries the start flag; later frames continue
        // from the codec's state.
        DWORD flags = first_ ? ACM_STREAMCONVERTF_START : 0;
        first_ = false;
        bool converted = acm_->convert(stream_, &header, flags) == 0;
        // The length used is in bytes: 4608 gives 2304 values, or 1152 stereo pairs. Zero bytes
        // append nothing and still succeed.
        if (converted) out.insert(out.end(), pcm_, pcm_ + header.cbDstLengthUsed / 2);
        // The header is local, so it is unprepared on success and failure alike before it goes out
        // of scope.
        acm_->unprepare(stream_, &header, 0);
        return converted;
    }

private:
    const Acm* acm_ = nullptr;
    HACMSTREAM stream_ = nullptr;
    MPEGLAYER3WAVEFORMAT source_{};
    WAVEFORMATEX target_{};
    bool first_ = true;
    int16_t pcm_[1152 * 2 * 4];  // a frame's sound, with room for what a codec held back
};

}  // namespace

std::unique_ptr<Mp3Codec> make_mp3_codec(const Mp3Stream& stream) {
    auto codec = std::make_unique<AcmCodec>();
    if (!codec->open(stream)) return nullptr;
    return codec;
}

}  // namespace standin
