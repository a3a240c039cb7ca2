#include <string>
#include <vector>

#include "engine_fixture.h"
#include "vorn.h"
#include "vorn_version.h"

using vorn::state;

namespace {

class Startup : public EngineTest {};

TEST_F(Startup, InitDefaultsRateAndChannelsAndSetsOptionBits) {
    struct Case {
        double args[6];
        const char* call;
        int midi;
    } cases[] = {
        {{0, 0, 0, 0, 0, 0}, "FSOUND_Init(44100, 64, 0)", 0},
        {{-1, 32.9, 0.5, 0, 1, 0}, "FSOUND_Init(44100, 32, 9)", 1},
        {{22050.7, -3, 0, 1, 0, 0}, "FSOUND_Init(22050, 64, 4)", 0},
        {{48000, 16, 1, 1, 1, 1}, "FSOUND_Init(48000, 16, 141)", 1},
        {{kNaN, kNaN, 0, 0, 0, -0.0}, "FSOUND_Init(44100, 64, 0)", 0},
        {{44100, 64, kNaN, -kInf, 0, 0}, "FSOUND_Init(44100, 64, 5)", 1},
    };
    for (const Case& c : cases) {
        engine("reset");
        Calls calls = calls_of([&] {
            EXPECT_EQ(VORN_I_Init(c.args[0], c.args[1], c.args[2], c.args[3], c.args[4], c.args[5]), 1) << c.call;
        });
        EXPECT_EQ(calls, Calls{c.call});
        EXPECT_EQ(state.MidiSynthFlag, c.midi) << c.call;
    }
}

TEST_F(Startup, FailedStartStillRecordsMidiSynthOption) {
    engine("fail FSOUND_Init");
    EXPECT_EQ(VORN_I_Init(44100, 64, 1, 0, 0, 0), 0);
    EXPECT_EQ(state.MidiSynthFlag, 1);
    EXPECT_EQ(VORN_I_Init(44100, 64, 0, 0, 0, 0), 0);
    EXPECT_EQ(state.MidiSynthFlag, 0);
}

TEST_F(Startup, RateBeyondIntegerRangeReachesEngineSaturated) {
    EXPECT_EQ(calls_of([] { EXPECT_EQ(VORN_I_Init(1e300, kInf, 0, 0, 0, 0), 0); }),
              Calls{"FSOUND_Init(2147483647, 2147483647, 0)"});
}

TEST_F(Startup, CloseStopsEngineAndForgetsEngineHandles) {
    VORN_I_Init(22050, 0, 0, 0, 0, 0);
    state.LoopFlag = 1;
    state.CdPlaying = 1;
    EXPECT_EQ(calls_of([] { EXPECT_EQ(VORN_I_Close(), 0); }), Calls{"FSOUND_Close()"});
    EXPECT_EQ(VORN_FMOD_GetHz(), 22050);  // the engine keeps its rate as a setting
    EXPECT_EQ(state.CurrentSong, nullptr);
    EXPECT_EQ(state.CurrentStream, nullptr);
    EXPECT_EQ(state.BankSong, nullptr);
    EXPECT_EQ(state.RecordSample, nullptr);
    EXPECT_EQ(state.LoopFlag, 1);   // settings are not handles: kept
    EXPECT_EQ(state.CdPlaying, 1);
}

TEST_F(Startup, StartingAgainWhileStartedForgetsWhatTheEngineFreed) {
    VORN_I_Init(44100, 32, 0, 0, 0, 0);
    VORN_R_New(8000, 8000, 255, 128, 1);
    ASSERT_NE(state.RecordSample, nullptr);
    EXPECT_EQ(VORN_I_Init(22050, 16, 0, 0, 0, 0), 1);  // the engine starts afresh
    EXPECT_EQ(VORN_FMOD_GetHz(), 22050);
    EXPECT_EQ(state.RecordSample, nullptr);
    VORN_R_Free();  // the freed sample never reaches the engine (checked at tear-down)

    // A start the engine refuses leaves it running with what it holds.
    VORN_R_New(8000, 8000, 255, 128, 1);
    EXPECT_EQ(VORN_I_Init(96000, 16, 0, 0, 0, 0), 0);
    EXPECT_NE(state.RecordSample, nullptr);
    VORN_R_Free();
}

TEST_F(Startup, SpeakerLayoutsAndOutputsOutsideTheirTablesCallNothing) {
    struct Case { double layout; const char* call; } layouts[] = {
        {0, "FSOUND_SetSpeakerMode(2)"}, {1, "FSOUND_SetSpeakerMode(4)"}, {2, "FSOUND_SetSpeakerMode(1)"},
        {3, "FSOUND_SetSpeakerMode(3)"}, {4, "FSOUND_SetSpeakerMode(5)"}, {5, "FSOUND_SetSpeakerMode(0)"},
        {6, nullptr}, {2.5, nullptr}, {-1, nullptr}, {kNaN, nullptr}, {kInf, nullptr},
    };
    for (const Case& c : layouts) {
        Calls expected = c.call ? Calls{c.call} : Calls{};
        EXPECT_EQ(calls_of([&] { EXPECT_EQ(VORN_I_SpeakerSet(c.layout), 0); }), expected) << c.layout;
    }
    struct Output { double number; const char* call; } outputs[] = {
        {0, "FSOUND_SetOutput(0)"}, {1, "FSOUND_SetOutput(1)"}, {2, "FSOUND_SetOutput(2)"},
        {3, nullptr}, {1.5, nullptr}, {-1, nullptr}, {kNaN, nullptr},
    };
    for (const Output& c : outputs) {
        Calls expected = c.call ? Calls{c.call} : Calls{};
        double result = 0;
        EXPECT_EQ(calls_of([&] { result = VORN_B_SetOutput(c.number); }), expected) << c.number;
        EXPECT_EQ(result, c.call ? 1 : 0) << c.number;
    }
}

TEST_F(Startup, SettingsPassTruncatedValuesAndReturnTheEngineAnswer) {
    EXPECT_EQ(VORN_B_SetPlayDriver(0), 0);  // no output chosen yet: the engine has no drivers
    VORN_B_SetOutput(2);
    EXPECT_EQ(calls_of([] { EXPECT_EQ(VORN_B_SetPlayDriver(1.9), 1); }), Calls{"FSOUND_SetDriver(1)"});
    EXPECT_EQ(VORN_B_SetPlayDriver(5), 1);  // beyond the three drivers: accepted, and ignored
    EXPECT_EQ(calls_of([] { EXPECT_EQ(VORN_B_SetBufferSize(100.7), 1); }), Calls{"FSOUND_SetBufferSize(100)"});
    EXPECT_EQ(VORN_B_SetBufferSize(-5), 1);  // not checked by the engine
    EXPECT_EQ(calls_of([] { EXPECT_EQ(VORN_B_SetMaxHardChan(8.2), 1); }), Calls{"FSOUND_SetMaxHardwareChannels(8)"});
    EXPECT_EQ(calls_of([] { EXPECT_EQ(VORN_B_SetMinHardChan(4), 1); }), Calls{"FSOUND_SetMinHardwareChannels(4)"});
    EXPECT_EQ(VORN_B_SetMinHardChan(-1), 0);
    EXPECT_EQ(calls_of([] { EXPECT_EQ(VORN_B_FMODSetHandle(4660), 1); }), Calls{"FSOUND_SetHWND(0x1234)"});
    VORN_I_Init(0, 0, 0, 0, 0, 0);
    EXPECT_EQ(VORN_I_GetNumHardChan(), 8);  // 32 voices, at most the 8 asked for
    EXPECT_EQ(VORN_I_Driver(), 1);
    // Once started the engine refuses every setting.
    EXPECT_EQ(VORN_B_SetBufferSize(50), 0);
    EXPECT_EQ(VORN_B_SetPlayDriver(0), 0);
    EXPECT_EQ(VORN_B_SetOutput(1), 0);
}

TEST_F(Startup, DriversArePerOutputAndNamesAreCopiedCutOrEmpty) {
    EXPECT_EQ(VORN_I_NumDrivers(), 0);  // none until an output is chosen
    EXPECT_STREQ(VORN_I_DriverName(0), "");
    struct Case {
        double output;
        std::vector<std::string> names;
    } cases[] = {
        {0, {"No Sound Driver"}},
        {1, {"Stand-in speakers", "Stand-in headphones"}},
        {2, {"Primary Sound Driver", "Stand-in speakers", "Stand-in headphones"}},
    };
    for (const Case& c : cases) {
        VORN_B_SetOutput(c.output);
        ASSERT_EQ(VORN_I_NumDrivers(), static_cast<double>(c.names.size())) << c.output;
        for (std::size_t i = 0; i < c.names.size(); ++i) EXPECT_EQ(VORN_I_DriverName(i + 0.9), c.names[i]);
        EXPECT_STREQ(VORN_I_DriverName(c.names.size()), "") << c.output;
        EXPECT_STREQ(VORN_I_DriverName(-1), "");
        EXPECT_STREQ(VORN_I_DriverName(kNaN), c.names[0].c_str());
    }

    std::string long_name(300, 'x');
    engine("drivers " + long_name + ";short");
    VORN_B_SetOutput(1);
    const char* cut = VORN_I_DriverName(0);
    EXPECT_EQ(std::string(cut), std::string(255, 'x'));
    EXPECT_STREQ(VORN_I_DriverName(1), "short");
}

TEST_F(Startup, AboutTextNamesTheLibrary) {
    std::string about = VORN_I_About();
    EXPECT_EQ(about.rfind("VORN " VORN_VERSION_TEXT " - ", 0), 0u);
    EXPECT_EQ(calls_of([] { VORN_I_About(); }), Calls{});
}

}  // namespace
