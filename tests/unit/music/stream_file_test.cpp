// The stand-in engine's stream reader: WAV with ID3 tags, Ogg Vorbis comment headers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "stream_file.h"
#include "wave_file.h"

namespace {

std::string fixture(const char* name) { return std::string(std::getenv("FIXTURES")) + "/" + name; }

using standin::StreamFile;

StreamFile read(const char* name) {
    StreamFile s;
    EXPECT_TRUE(standin::read_stream_file(fixture(name).c_str(), s)) << name;
    return s;
}

std::string describe(const StreamFile& s) {
    std::string text;
    for (const auto& tag : s.tags) text += std::to_string(tag.type) + " " + tag.name + "=" + tag.value + ";";
    return text;
}

TEST(StreamFile, LengthsAndTagsOfEachFormat) {
    using namespace std::string_literals;
    struct Case {
        const char* file;
        int rate, channels;
        uint32_t frames, bytes;
        std::string tags;
    } cases[] = {
        {"tone.wav", 44100, 2, 88200, 352800, ""},
        // ID3v1 first, each text with its zero; then the ID3v2 frames whole, encoding byte first.
        {"tagged.wav", 44100, 2, 88200, 352800,
         "1 TITLE=A title of exactly thirty byte\0;1 ARTIST=Test Artist\0;1 ALBUM=Test Album\0;1 YEAR=2024\0;"
         "1 GENRE=255\0;2 TPE1=\0Test Artist;2 TIT2=\0A title of exactly thirty byte;2 TALB=\0Test Album;"
         "2 TYER=\0002024;"s},
        {"tagged.ogg", 8000, 1, 4000, 3880, "0 TITLE=Ogg Title;0 ARTIST=Ogg Artist;0 COMMENT=thirty bytes of comment text..;"},
        {"comment.wav", 8000, 1, 4000, 4000, "2 COMM=\0eng\0a comment after a zero;"s},
    };
    for (const Case& c : cases) {
        StreamFile s = read(c.file);
        EXPECT_EQ(s.rate, c.rate) << c.file;
        EXPECT_EQ(s.channels, c.channels) << c.file;
        EXPECT_EQ(s.frames, c.frames) << c.file;
        EXPECT_EQ(s.bytes, c.bytes) << c.file;
        EXPECT_EQ(describe(s), c.tags) << c.file;
    }
}

// An Ogg's pages: where each ends and the frames it completes (the position is counted in them).
TEST(StreamFile, OggPagesEndWhereTheFileSaysAndTheLastCompletesTheLength) {
    StreamFile s = read("tagged.ogg");
    ASSERT_EQ(s.pages.size(), 3u);
    EXPECT_EQ(s.pages[0].end, 58u);
    EXPECT_EQ(s.pages[0].granule, 0);
    EXPECT_EQ(s.pages[2].end, 3880u);
    EXPECT_EQ(s.pages[2].granule, 4000);
    EXPECT_EQ(s.frame_bytes, 0u);
}

TEST(StreamFile, AVorbisCommentSpanningManyPagesIsWhole) {
    StreamFile s = read("big.ogg");
    ASSERT_EQ(s.tags.size(), 1u);
    EXPECT_EQ(s.tags[0].name, "BIG");
    EXPECT_EQ(s.tags[0].value, std::string(1048576, 'v'));
    EXPECT_EQ(s.frames, 4000u);
    EXPECT_EQ(s.bytes, 1056926u);
}

TEST(StreamFile, ModulesAndEveryTruncationAreRefusedOrReadSafely) {
    StreamFile s;
    EXPECT_FALSE(standin::read_stream_file(fixture("song.xm").c_str(), s));
    EXPECT_FALSE(standin::read_stream_file(fixture("missing.wav").c_str(), s));
    EXPECT_FALSE(standin::read_stream_file(nullptr, s));
    // Every prefix: the reader stays inside the bytes (the sanitizer build sees an overrun).
    for (const char* name : {"tagged.wav", "tagged.ogg", "comment.wav"}) {
        std::vector<uint8_t> whole;
        ASSERT_TRUE(standin::read_whole_file(fixture(name).c_str(), whole));
        std::size_t step = whole.size() > 20000 ? 7 : 1;
        for (std::size_t size = 0; size < whole.size(); size += step) {
            std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
            standin::parse_stream(cut, s);
            standin::ogg_stream_kbps(cut);
        }
        // Cut inside the Ogg headers: no stream.
        if (std::string(name) == "tagged.ogg") {
            std::vector<uint8_t> cut(whole.begin(), whole.begin() + 60);
            EXPECT_FALSE(standin::parse_stream(cut, s));
        }
    }
}

// The bitrate an internet stream of Ogg reports: 15 for tagged.ogg (4096 samples at 8 kHz in
// 1114 bytes of audio packets, the first of 84 bytes left out), whatever follows its first
// logical stream; nothing from bytes that hold no audio packet.
TEST(StreamFile, AnOggStreamsBitrateComesFromItsFirstLogicalStream) {
    std::vector<uint8_t> ogg, wav;
    ASSERT_TRUE(standin::read_whole_file(fixture("tagged.ogg").c_str(), ogg));
    ASSERT_TRUE(standin::read_whole_file(fixture("tone.wav").c_str(), wav));
    std::vector<uint8_t> twice = ogg;
    twice.insert(twice.end(), wav.begin(), wav.begin() + 1000);
    std::vector<uint8_t> headers(ogg.begin(), ogg.begin() + 2722);  // up to the first audio page
    struct Case {
        const char* what;
        const std::vector<uint8_t>& bytes;
        int kbps;
    } cases[] = {{"tagged.ogg", ogg, 15}, {"and more after it", twice, 15}, {"a WAV", wav, 0}, {"headers only", headers, 0}};
    for (const Case& c : cases) EXPECT_EQ(standin::ogg_stream_kbps(c.bytes), c.kbps) << c.what;
}

TEST(StreamFile, Id3v24SizesAreSyncsafe) {
    // A v2.4 tag with one text frame of 200 bytes (syncsafe 0x01 0x48), then a WAV body.
    std::vector<uint8_t> bytes = {'I', 'D', '3', 4, 0, 0, 0, 0, 0x01, 0x52};
    const uint8_t frame[] = {'T', 'I', 'T', '2', 0, 0, 0x01, 0x48, 0, 0};
    bytes.insert(bytes.end(), frame, frame + 10);
    bytes.push_back(3);  // UTF-8
    bytes.insert(bytes.end(), 199, 'a');
    std::vector<uint8_t> wav;
    ASSERT_TRUE(standin::read_whole_file(fixture("short.wav").c_str(), wav));
    bytes.insert(bytes.end(), wav.begin(), wav.end());
    StreamFile s;
    ASSERT_TRUE(standin::parse_stream(bytes, s));
    ASSERT_EQ(s.tags.size(), 1u);
    EXPECT_EQ(s.tags[0].value, "\x03" + std::string(199, 'a'));
    EXPECT_EQ(s.frames, 4000u);
}

}  // namespace
