// What every export does around its body: an allocation that fails gives the export's failure
// result instead of an exception through the host, and the host's MXCSR (directed rounding,
// flush-to-zero, denormals-are-zero) neither changes a result nor is changed by a call.
#include <xmmintrin.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "window/window_fixture.h"

namespace {

std::atomic<bool> allocations_fail{false};

}  // namespace

// Every allocation of the process goes through here (the library's, the stand-ins' and the
// test's own), so the test switches failure on only around the call it checks.
void* operator new(std::size_t size) {
    if (allocations_fail) throw std::bad_alloc();
    if (void* block = std::malloc(size ? size : 1)) return block;
    throw std::bad_alloc();
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }

namespace {

std::string fixture(const char* name) { return std::string(std::getenv("FIXTURES")) + "/" + name; }

// Runs `call` with every allocation failing; an exception out of it fails the test.
template <class Call>
auto without_memory(Call call) {
    allocations_fail = true;
    struct Restore {
        ~Restore() { allocations_fail = false; }
    } restore;
    return call();
}

using FailedAllocation = WindowTest;

TEST_F(FailedAllocation, GivesTheFailureResult) {
    VORN_I_Init(0, 0, 0, 0, 0, 0);
    // A tag value of a megabyte, from the current stream: the copy is the only allocation.
    ASSERT_EQ(VORN_C_Play(fixture("big.ogg").c_str(), 9, 0, 0), 2);
    EXPECT_EQ(without_memory([] { return VORN_S_GetTag(0, 3, "0"); }), nullptr);
    EXPECT_EQ(std::string(VORN_S_GetTag(0, 4, "0")), "1048576");  // and it works again after

    // A filter list is built to the filter's length.
    const std::string filter(300, 'w');
    EXPECT_EQ(without_memory([&] { return VORN_WIN_OpenFileDialog(filter.c_str(), nullptr, 0, nullptr); }), nullptr);

    HWND target = host();
    window_standin::post_drop(target, {std::string(200, 'a') + ".wav"});
    EXPECT_STREQ(without_memory([] { return VORN_WIN_GetDrop(); }), "0");
    EXPECT_EQ(std::string(VORN_WIN_GetDrop()), std::string(200, 'a') + ".wav");
}

// The host's MXCSR for the duration of one call; the test's own code runs in the default modes.
template <class Call>
auto under_mxcsr(unsigned int mxcsr, unsigned int& after, Call call) {
    _mm_setcsr(mxcsr);
    auto result = call();
    after = _mm_getcsr();
    _mm_setcsr(0x1F80);
    return result;
}

class HostMxcsr : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        VORN_I_Init(0, 0, 0, 0, 0, 0);
    }
};

TEST_F(HostMxcsr, ChangesNoResultAndComesBackAsItWas) {
    constexpr unsigned int kRoundDown = 0x3F80, kRoundUp = 0x5F80, kTowardZero = 0x7F80;
    constexpr unsigned int kFlushAndDenormalsZero = 0x9FC0, kUnmaskedInexact = 0x1780;
    // Sticky flags the host had raised stay raised; none of the library's leak out.
    constexpr unsigned int kHostFlags = 0x1F80 | 0x0001;
    const unsigned int modes[] = {kRoundDown, kRoundUp, kTowardZero, kFlushAndDenormalsZero, kUnmaskedInexact,
                                  kHostFlags, kTowardZero | kFlushAndDenormalsZero};

    ASSERT_EQ(VORN_C_Play(fixture("tone.wav").c_str(), 9, 0, 0), 2);
    struct Case {
        const char* what;
        const char* engine_setup;
        double (*call)();
    };
    const Case cases[] = {
        // A float quotient: 1/3 rounds differently in every directed mode.
        {"a third of the stream", "answer FSOUND_Stream_GetTime 1000\nanswer FSOUND_Stream_GetLengthMs 3000",
         [] { return VORN_C_PercentComplete(9); }},
        // Integers beyond 2^24 become floats by rounding.
        {"times beyond 2^24", "answer FSOUND_Stream_GetTime 16777217\nanswer FSOUND_Stream_GetLengthMs 50331651",
         [] { return VORN_C_PercentComplete(9); }},
        // A float subnormal from the engine (2^-133, exact) is no zero to the host.
        {"a subnormal engine float", "answer FSOUND_GetCPUUsage 9.183549615799121e-41", [] { return VORN_FMOD_CPU(); }},
    };
    for (const Case& c : cases) {
        std::string setup = c.engine_setup;
        for (std::size_t start = 0; start < setup.size();) {
            std::size_t end = setup.find('\n', start);
            if (end == std::string::npos) end = setup.size();
            ASSERT_EQ(engine(setup.substr(start, end - start)), "") << setup.substr(start, end - start);
            start = end + 1;
        }
        const double expected = c.call();
        ASSERT_NE(expected, 0) << c.what;
        for (unsigned int mxcsr : modes) {
            unsigned int after = 0;
            const double result = under_mxcsr(mxcsr, after, c.call);
            EXPECT_EQ(result, expected) << c.what << ", MXCSR 0x" << std::hex << mxcsr;
            EXPECT_EQ(after, mxcsr) << c.what << ": MXCSR changed by the call";
        }
    }
}

}  // namespace
