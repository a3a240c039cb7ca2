// The engine's decoders against independent ones (sox, oggdec, lame's decoder, whose output the
// fixtures hold), their seeks against a plain decode, bad input, and what a playing stream's
// ring receives on the virtual clock.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "fmod_api.h"
#include "pcm_compare.h"
#include "pcm_decoder.h"
#include "wave_file.h"

namespace {

std::string fixture(const std::string& name) { return std::string(std::getenv("FIXTURES")) + "/" + name; }

std::vector<int16_t> decode_all(standin::PcmDecoder& decoder, std::size_t limit_frames = SIZE_MAX) {
    std::size_t channels = static_cast<std::size_t>(decoder.format().channels);
    std::vector<int16_t> values;
    std::vector<int16_t> piece(1000 * channels);
    while (values.size() / channels < limit_frames) {
        std::size_t got = decoder.read(piece.data(), std::min<std::size_t>(1000, limit_frames - values.size() / channels));
        if (got == 0) break;
        values.insert(values.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(got * channels));
    }
    return values;
}

std::unique_ptr<standin::PcmDecoder> open(const std::string& name) {
    auto decoder = standin::open_decoder_file(fixture(name).c_str());
    EXPECT_NE(decoder, nullptr) << name;
    return decoder;
}

// MP3 decoders differ in the delay left in front (lame's drops the codec's, ours decodes every
// frame as it is: 1105 frames for lame's files) and in rounding: after aligning, the two must
// correlate above 0.999 and differ by at most 4 LSB anywhere.
constexpr double kMp3Correlation = 0.999;
constexpr int kMp3MaxDifference = 4;

TEST(Decoders, DecodeAsAnIndependentDecoderDoes) {
    struct Case {
        const char* file;
        int rate, channels, bits;
        int tolerance;  // LSB; -1: MP3, aligned
    } cases[] = {
        {"tone.wav", 44100, 2, 16, 0},          {"short.wav", 8000, 1, 8, 0},
        {"odd-8bit-stereo.wav", 22051, 2, 8, 0}, {"odd-16bit-mono.wav", 12345, 1, 16, 0},
        {"tagged.wav", 44100, 2, 16, 0},        // behind an ID3v2 tag, decoded as tone.wav
        {"tagged.ogg", 8000, 1, 16, 1},         {"tone.ogg", 44100, 2, 16, 1},
        {"tone.mp3", 44100, 2, 16, -1},         {"voice.mp3", 22050, 1, 16, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        auto decoder = open(c.file);
        ASSERT_NE(decoder, nullptr);
        EXPECT_EQ(decoder->format().rate, c.rate);
        EXPECT_EQ(decoder->format().channels, c.channels);
        EXPECT_EQ(decoder->format().bits, c.bits);
        std::vector<int16_t> ours = decode_all(*decoder);
        std::string reference_name = std::strcmp(c.file, "tagged.wav") == 0 ? "tone.wav" : c.file;
        std::vector<int16_t> reference = pcm_compare::read_raw(fixture("decoded/" + reference_name + ".raw").c_str());
        ASSERT_FALSE(reference.empty());
        if (decoder->total_frames() > 0) {
            EXPECT_EQ(decoder->total_frames() * static_cast<uint64_t>(c.channels), ours.size());
        }
        if (c.tolerance >= 0) {
            ASSERT_EQ(ours.size(), reference.size());
            pcm_compare::Match m = pcm_compare::compare_at(ours, reference, c.channels, 0);
            EXPECT_LE(m.max_difference, c.tolerance);
        } else {
            pcm_compare::Match m = pcm_compare::best_alignment(ours, reference, c.channels, 3000);
            EXPECT_EQ(m.lag, 1105);
            EXPECT_EQ(m.compared, reference.size()) << "ours ends before the reference";
            EXPECT_GT(m.correlation, kMp3Correlation);
            EXPECT_LE(m.max_difference, kMp3MaxDifference);
        }
    }
}

// A seek lands on its frame: what follows is what a plain decode gives from there, and the
// byte offset grows with the frame.
TEST(Decoders, ASeekGivesWhatAPlainDecodeGivesFromThatFrame) {
    for (const char* file : {"odd-8bit-stereo.wav", "tone.ogg", "tone.mp3", "voice.mp3"}) {
        SCOPED_TRACE(file);
        auto plain = open(file);
        ASSERT_NE(plain, nullptr);
        std::vector<int16_t> whole = decode_all(*plain);
        std::size_t channels = static_cast<std::size_t>(plain->format().channels);
        std::size_t frames = whole.size() / channels;
        auto sought = open(file);
        for (std::size_t frame : {frames / 2 + 7, std::size_t{1}, frames / 5 + 1151, frames - 3, std::size_t{0}}) {
            SCOPED_TRACE(frame);
            ASSERT_TRUE(sought->seek(frame));
            std::vector<int16_t> after = decode_all(*sought, 3000);
            std::size_t expected = std::min<std::size_t>(3000, frames - frame) * channels;
            ASSERT_EQ(after.size(), expected);
            EXPECT_TRUE(std::equal(after.begin(), after.end(), whole.begin() + static_cast<std::ptrdiff_t>(frame * channels)));
        }
        EXPECT_FALSE(sought->seek(frames));
        EXPECT_EQ(decode_all(*sought).size(), 0u) << "past the end nothing decodes";
        EXPECT_LT(plain->byte_offset(0), plain->byte_offset(frames / 2));
        EXPECT_LE(plain->byte_offset(frames / 4), plain->byte_offset(frames / 2));
        EXPECT_EQ(plain->byte_offset(frames + 100), plain->byte_offset(frames));
    }
    // A WAV's offset is exact: bytes of its PCM data.
    EXPECT_EQ(open("odd-8bit-stereo.wav")->byte_offset(1001), 2002u);
}

// Cut short or with bytes changed, a file is refused or decodes what it can: never more frames
// than it says it holds, never a read outside it (the sanitizer build checks that).
TEST(Decoders, TruncatedAndDamagedFilesAreRefusedOrDecodeWhatTheyCan) {
    std::mt19937 random(1);
    for (const char* file : {"short.wav", "tagged.wav", "tagged.ogg", "voice.mp3", "tone.mp3"}) {
        SCOPED_TRACE(file);
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(standin::read_whole_file(fixture(file).c_str(), bytes));
        auto check = [&](std::vector<uint8_t> damaged, const std::string& what) {
            auto decoder = standin::open_decoder(std::move(damaged));
            if (!decoder) return;
            std::vector<int16_t> values = decode_all(*decoder, 200000);
            uint64_t total = decoder->total_frames();
            if (total > 0) {
                EXPECT_LE(values.size(), total * static_cast<uint64_t>(decoder->format().channels)) << what;
            }
            decoder->seek(total / 2);
            decode_all(*decoder, 5000);
        };
        std::size_t step = std::max<std::size_t>(1, bytes.size() / 97);
        for (std::size_t size = 0; size < bytes.size(); size += step) {
            check(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size)),
                  "cut to " + std::to_string(size));
        }
        for (int round = 0; round < 60; ++round) {
            std::vector<uint8_t> damaged = bytes;
            for (int n = 0; n < 8; ++n) damaged[random() % damaged.size()] = static_cast<uint8_t>(random());
            check(std::move(damaged), "damaged, round " + std::to_string(round));
        }
    }
    // A WAV cut inside its data gives the whole frames that are there.
    std::vector<uint8_t> wav;
    ASSERT_TRUE(standin::read_whole_file(fixture("short.wav").c_str(), wav));
    wav.resize(wav.size() - 1001);
    auto cut = standin::open_decoder(wav);
    ASSERT_NE(cut, nullptr);
    EXPECT_EQ(cut->total_frames(), 4000u - 1001u);
}

// The last page's granule position ends the sound, also when it says less than the packets
// hold: no more frames, and a seek beyond it fails at once.
TEST(Decoders, AnOggEndsAtItsLastGranule) {
    std::vector<uint8_t> ogg;
    ASSERT_TRUE(standin::read_whole_file(fixture("tagged.ogg").c_str(), ogg));
    std::size_t last = 0;
    for (std::size_t at = 0; at + 4 <= ogg.size(); ++at) {
        if (std::memcmp(&ogg[at], "OggS", 4) == 0) last = at;
    }
    ASSERT_GT(last, 0u);
    std::memset(&ogg[last + 6], 0, 8);
    ogg[last + 6] = 100;  // granule 100
    auto decoder = standin::open_decoder(ogg);
    ASSERT_NE(decoder, nullptr);
    EXPECT_EQ(decoder->total_frames(), 100u);
    EXPECT_EQ(decode_all(*decoder).size(), 100u);
    EXPECT_FALSE(decoder->seek(150));
    EXPECT_EQ(decode_all(*decoder).size(), 0u);
    ASSERT_TRUE(decoder->seek(40));
    EXPECT_EQ(decode_all(*decoder).size(), 60u);
}

class DecodingEngine : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        ASSERT_TRUE(FSOUND_Init(44100, 32, 0));
    }
    void TearDown() override {
        FSOUND_Close();
        EngineTest::TearDown();
    }
};

TEST_F(DecodingEngine, AnMp3LoadsAsASampleOfItsDecodedFramesAndOpensAsAStreamCountedInFileBytes) {
    for (const char* file : {"tone.mp3", "voice.mp3"}) {
        SCOPED_TRACE(file);
        auto decoder = open(file);
        ASSERT_NE(decoder, nullptr);
        std::vector<int16_t> decoded = decode_all(*decoder);
        FSOUND_SAMPLE* sample = FSOUND_Sample_Load(FSOUND_FREE, fixture(file).c_str(), 0, 0, 0);
        ASSERT_NE(sample, nullptr);
        std::size_t channels = static_cast<std::size_t>(decoder->format().channels);
        ASSERT_EQ(FSOUND_Sample_GetLength(sample), decoded.size() / channels);
        void *p1 = nullptr, *p2 = nullptr;
        unsigned int l1 = 0, l2 = 0;
        ASSERT_TRUE(FSOUND_Sample_Lock(sample, 0, static_cast<int>(decoded.size() * 2), &p1, &p2, &l1, &l2));
        ASSERT_EQ(l1, decoded.size() * 2);
        EXPECT_EQ(std::memcmp(p1, decoded.data(), l1), 0);
        FSOUND_Sample_Unlock(sample, p1, p2, l1, l2);

        std::vector<uint8_t> bytes;
        ASSERT_TRUE(standin::read_whole_file(fixture(file).c_str(), bytes));
        FSOUND_STREAM* stream = FSOUND_Stream_Open(fixture(file).c_str(), 0, 0, 0);
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(FSOUND_Stream_GetLength(stream), static_cast<int>(bytes.size()));
        EXPECT_EQ(FSOUND_Stream_GetLengthMs(stream),
                  static_cast<int>(decoder->total_frames() * 1000 / static_cast<uint64_t>(decoder->format().rate)));
        FSOUND_Stream_Close(stream);
    }
}

// The FNV-1a hash the engine reports for the frames its stream ring gave the mixing.
uint64_t hash_of(const std::vector<int16_t>& values, std::size_t first, std::size_t count) {
    uint64_t hash = 14695981039346656037ull;
    for (std::size_t i = first; i < first + count; ++i) {
        auto v = static_cast<uint16_t>(values[i]);
        for (uint8_t byte : {static_cast<uint8_t>(v & 0xFF), static_cast<uint8_t>(v >> 8)}) hash = (hash ^ byte) * 1099511628211ull;
    }
    return hash;
}

// The name the journal gives a handle ("#N").
std::string journal_name(FSOUND_STREAM* stream) {
    std::vector<std::string> calls = calls_of([&] { FSOUND_Stream_GetLength(stream); });
    if (calls.empty()) return "";
    const std::string& call = calls.back();
    std::size_t open = call.find('('), close = call.find(')');
    return call.substr(open + 1, close - open - 1);
}

TEST_F(DecodingEngine, APlayingStreamsRingReceivesTheDecodedFramesInOrderAndASeekRestartsAtItsFrame) {
    for (const char* file : {"tone.wav", "tone.ogg", "tone.mp3"}) {
        SCOPED_TRACE(file);
        auto decoder = open(file);
        ASSERT_NE(decoder, nullptr);
        std::vector<int16_t> decoded = decode_all(*decoder);
        FSOUND_STREAM* stream = FSOUND_Stream_Open(fixture(file).c_str(), 0, 0, 0);
        ASSERT_NE(stream, nullptr);
        std::string name = journal_name(stream);
        ASSERT_GE(FSOUND_Stream_Play(FSOUND_FREE, stream), 0);
        engine("advance 1000");
        // A second of 44.1 kHz is 43 blocks of 1024 frames mixed, and the two mixed ahead.
        std::size_t frames = 45 * 1024;
        EXPECT_EQ(engine("stream-pcm " + name), "first 0 frames " + std::to_string(frames) + " hash " +
                                                    std::to_string(hash_of(decoded, 0, frames * 2)));
        ASSERT_TRUE(FSOUND_Stream_SetTime(stream, 500));
        engine("advance 100");
        frames = (4 + 2) * 1024;  // 100 ms: 4 blocks, and two ahead
        EXPECT_EQ(engine("stream-pcm " + name), "first 22050 frames " + std::to_string(frames) + " hash " +
                                                    std::to_string(hash_of(decoded, 22050 * 2, frames * 2)));
        FSOUND_Stream_Close(stream);
    }
}

}  // namespace
