// Unit tests run the library against the stand-in engine in-process; each test starts from a
// freshly loaded engine and library state, and fails if the engine was handed a stale handle.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "library_state.h"
#include "standin_control.h"

inline std::string engine(const std::string& command) { return standin_control(command.c_str()); }

// The engine calls made since the last clear, one per line.
inline std::vector<std::string> journal() {
    std::vector<std::string> lines;
    std::istringstream in(engine("journal"));
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

// The engine calls that `action` makes.
template <class Action>
std::vector<std::string> calls_of(Action action) {
    engine("journal clear");
    action();
    return journal();
}

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine("reset");
        vorn::state = vorn::LibraryState{};
    }
    void TearDown() override { EXPECT_EQ(engine("stale"), "") << "the engine was handed stale handles"; }
};

using Calls = std::vector<std::string>;

inline const double kNaN = __builtin_nan("");
inline const double kInf = __builtin_inf();
