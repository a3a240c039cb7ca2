#include "engine_fixture.h"
#include "vorn.h"

namespace {

class Status : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        VORN_I_Init(0, 0, 0, 0, 0, 0);
    }
};

TEST_F(Status, DspUnitsByNumberWithQueryAndSet) {
    const char* getters[] = {"FSOUND_DSP_GetClearUnit()", "FSOUND_DSP_GetSFXUnit()", "FSOUND_DSP_GetMusicUnit()",
                             "FSOUND_DSP_GetFFTUnit()", "FSOUND_DSP_GetClipAndCopyUnit()"};
    for (int unit = 1; unit <= 5; ++unit) {
        Calls calls = calls_of([&] { EXPECT_EQ(VORN_FMOD_DSPState(unit, 0), 0); });
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_EQ(calls[0], getters[unit - 1]);
        EXPECT_EQ(calls[1].rfind("FSOUND_DSP_SetActive(", 0), 0u);
        EXPECT_EQ(VORN_FMOD_DSPState(unit, -1), 0);
        EXPECT_EQ(VORN_FMOD_DSPState(unit, 257), 0);
        EXPECT_EQ(VORN_FMOD_DSPState(unit, -1), 1);
        EXPECT_EQ(VORN_FMOD_DSPPriority(unit, 350.8), 0);
        EXPECT_EQ(VORN_FMOD_DSPPriority(unit, -1), 350);
    }
    for (double outside : {0.0, 6.0, 2.5, -1.0, kNaN, kInf}) {
        EXPECT_EQ(calls_of([&] {
                      EXPECT_EQ(VORN_FMOD_DSPState(outside, -1), 0);
                      EXPECT_EQ(VORN_FMOD_DSPState(outside, 1), 0);
                      EXPECT_EQ(VORN_FMOD_DSPPriority(outside, -1), 0);
                      EXPECT_EQ(VORN_FMOD_DSPPriority(outside, 5), 0);
                  }),
                  Calls{})
            << outside;
    }
}

TEST_F(Status, SpectrumSwitchIsAnEngineFlagOnTheFftUnit) {
    EXPECT_EQ(VORN_FMOD_DSPState(4, -1), 0);
    VORN_V_Set(1);
    EXPECT_EQ(VORN_FMOD_DSPState(4, -1), 1);
    VORN_V_Set(256);
    EXPECT_EQ(VORN_FMOD_DSPState(4, -1), 0);
    VORN_V_Set(0.5);
    EXPECT_EQ(VORN_FMOD_DSPState(4, -1), 0);
}

TEST_F(Status, SpectrumBinsInsideAndOutsideTheArray) {
    engine("spectrum 0 0.25");
    engine("spectrum 511 0.5");
    EXPECT_EQ(VORN_V_Info(0), 0);  // FFT unit off: the engine gives no spectrum
    VORN_V_Set(1);
    EXPECT_EQ(VORN_V_Info(0), 0.25);
    EXPECT_EQ(VORN_V_Info(0.9), 0.25);
    EXPECT_EQ(VORN_V_Info(511), 0.5);
    for (double outside : {512.0, -1.0, 1e300, -kInf, kNaN}) EXPECT_EQ(VORN_V_Info(outside), outside != outside ? 0.25 : 0) << outside;
}

TEST_F(Status, LevelsBySelector) {
    engine("levels -1000 0.25 0.5");
    struct Case { double selector; double result; } cases[] = {
        {0, 0.75}, {1, 0.25}, {2, 0.5}, {3, 0}, {1.5, 0}, {-1, 0}, {kNaN, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(calls_of([&] { EXPECT_EQ(VORN_V_Levels(-1000, c.selector), c.result) << c.selector; }),
                  Calls{"FSOUND_GetCurrentLevels(-1000, &, &)"});
    }
    EXPECT_EQ(VORN_V_Levels(-1000.7, 0), 0.75);  // truncated to the system channel
    EXPECT_EQ(VORN_V_Levels(5000, 0), 0);        // a channel the engine does not know
}

TEST_F(Status, SystemPauseAndEngineFigures) {
    EXPECT_EQ(calls_of([] { EXPECT_EQ(VORN_FMOD_Pause(1), 1); }), Calls{"FSOUND_SetPaused(-1000, 1)"});
    EXPECT_EQ(calls_of([] { EXPECT_EQ(VORN_FMOD_Pause(256), 1); }), Calls{"FSOUND_SetPaused(-1000, 0)"});
    EXPECT_EQ(VORN_FMOD_Version(), static_cast<double>(3.70f));
    EXPECT_EQ(VORN_FMOD_GetHz(), 44100);
    EXPECT_EQ(VORN_FMOD_CPU(), 0.5);
    engine("answer FSOUND_GetCPUUsage 12.5");
    EXPECT_EQ(VORN_FMOD_CPU(), 12.5);
    VORN_I_Close();
    EXPECT_EQ(VORN_FMOD_Pause(1), 0);  // no engine running
}

}  // namespace
