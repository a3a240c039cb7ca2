// What the library reports of each module file, through the stand-in engine, against an
// independent reader of the formats (libopenmpt): title, channels, orders, patterns, samples,
// and the rows of every order. Instruments are left out: a MOD file has none of its own, and
// what an engine counts there is its own choice. The file without orders (no-orders.xm) is left
// out too: its header gives a song length of 0, and the reader mends that into one order of its
// own making instead of reporting the file's figure.
#include <libopenmpt/libopenmpt.hpp>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "vorn.h"

namespace {

std::string fixture(const char* name) { return std::string(std::getenv("FIXTURES")) + "/" + name; }

openmpt::module read_independently(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return openmpt::module(bytes);
}

using IndependentReader = EngineTest;

TEST_F(IndependentReader, ModuleFiguresAgree) {
    VORN_I_Init(0, 0, 0, 0, 0, 0);
    for (const char* name : {"song.xm", "song.mod", "rows-64-64-32.xm", "rows-any.xm", "short.xm"}) {
        const std::string path = fixture(name);
        openmpt::module reference = read_independently(path);
        SCOPED_TRACE(name);

        const char* title = VORN_M_Name(path.c_str());
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(title, reference.get_metadata("title"));
        EXPECT_EQ(VORN_M_InfoStatic(1, path.c_str()), reference.get_num_channels());
        EXPECT_EQ(VORN_M_InfoStatic(3, path.c_str()), reference.get_num_orders());
        EXPECT_EQ(VORN_M_InfoStatic(4, path.c_str()), reference.get_num_patterns());
        EXPECT_EQ(VORN_M_InfoStatic(5, path.c_str()), reference.get_num_samples());

        // Rows of every order, one by one while the song is current, and summed.
        ASSERT_EQ(VORN_C_Play(path.c_str(), 1, 0, 0), 1);
        double total = 0;
        for (int order = 0; order < reference.get_num_orders(); ++order) {
            int rows = reference.get_pattern_num_rows(reference.get_order_pattern(order));
            EXPECT_EQ(VORN_M_InfoDynamic(6 + order), rows) << "order " << order;
            total += rows;
        }
        EXPECT_EQ(VORN_M_InfoStatic(6, path.c_str()), total);
        EXPECT_EQ(VORN_M_InfoStatic(6, "0"), total);
        VORN_C_Stop();
    }
}

}  // namespace
