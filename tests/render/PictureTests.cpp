// The picture's close-up, judged by the numbers the renderer prints beside it: it shows
// the loudest stretch of the render and the input under it, wherever that stretch lies,
// whether the input is a file (read again once the render is done) or a pipe (held as it
// passes), and the detune reads off as the cents the module was set to.
#include "RenderTool.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{
namespace fs = std::filesystem;
using namespace plumora::test;

constexpr double rate = 48000.0;
constexpr double pi = 3.141592653589793;
constexpr double sectionSeconds = 4.0;
constexpr double loudHz = 330.0;
constexpr double quietHz = 220.0;
constexpr float loudGain = 0.5f;    // -6 dBFS
constexpr float quietGain = 0.005f; // 40 dB below
constexpr double stepFiveCents = 19.0;
constexpr double centsTolerance = 1.0;
constexpr double hzTolerance = 0.5;

struct Reading
{
    double hz = 0.0, input = 0.0, left = 0.0, right = 0.0;
};

// "the strongest partial lies at 330.0 Hz; peaks around it: input 0.0 c, left -19.0 c, right 19.0 c"
std::optional<Reading> readingIn (const std::string& out)
{
    const auto at = out.find ("the strongest partial lies at ");
    Reading r;
    if (at == std::string::npos
        || std::sscanf (out.c_str() + at, "the strongest partial lies at %lf Hz; peaks around it: input %lf c, left %lf c, right %lf c",
                        &r.hz, &r.input, &r.left, &r.right)
               != 4)
        return std::nullopt;
    return r;
}

// Three sections of one sine each: a quiet 220 Hz one wherever the 330 Hz one, 40 dB
// louder, is not. A close-up of the wrong stretch shows no 330 Hz partial at all. With
// `glideHz` the loud one rises by that much over its section, so that even a stretch a
// few milliseconds off shows its peak elsewhere.
juce::AudioBuffer<float> oneLoudSection (int loudSection, int channels, double glideHz = 0.0, double seconds = sectionSeconds,
                                         float otherGain = quietGain)
{
    constexpr int sections = 3;
    const auto sectionLength = (int) (rate * seconds);
    juce::AudioBuffer<float> audio (channels, sections * sectionLength);
    double loudPhase = 0.0;
    for (int i = 0; i < audio.getNumSamples(); ++i)
    {
        const auto loud = i / sectionLength == loudSection;
        const auto through = (double) (i % sectionLength) / sectionLength;
        loudPhase += 2.0 * pi * (loudHz + glideHz * through) / rate;
        const auto value = loud ? loudGain * (float) std::sin (loudPhase) : otherGain * (float) std::sin (2.0 * pi * quietHz * i / rate);
        for (int ch = 0; ch < channels; ++ch)
            audio.setSample (ch, i, value);
    }
    return audio;
}

std::string fileBytes (const fs::path& path)
{
    std::ifstream in (path, std::ios::binary);
    return { std::istreambuf_iterator<char> (in), {} };
}

struct CloseUpCase
{
    const char* name;
    int loudSection;
    int channels;
    std::vector<std::string> options;
    double seconds = sectionSeconds; // of each section
    float otherGain = quietGain;     // of the 220 Hz sine in the other sections
};

void PrintTo (const CloseUpCase& c, std::ostream* os)
{
    *os << c.name;
}

class RenderCloseUp : public ::testing::TestWithParam<CloseUpCase>
{};

TEST_P (RenderCloseUp, ShowsTheLoudestStretchAndTheInputUnderIt)
{
    const auto& c = GetParam();
    const ScratchFolder folder;
    writeAudio (folder / "in.wav", oneLoudSection (c.loudSection, c.channels, 0.0, c.seconds, c.otherGain), rate, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    std::vector<std::string> args { (folder / "in.wav").string(), "-o", (folder / "out.wav").string(), "--detune", "5" };
    args.insert (args.end(), c.options.begin(), c.options.end());
    const auto run = runRenderer (args);
    ASSERT_EQ (run.exitCode, 0) << run.err;

    const auto reading = readingIn (run.out);
    ASSERT_TRUE (reading.has_value()) << run.out;
    EXPECT_NEAR (reading->hz, loudHz, hzTolerance);
    EXPECT_NEAR (reading->input, 0.0, centsTolerance) << "the input under the stretch";
    EXPECT_NEAR (reading->left, -stepFiveCents, centsTolerance);
    EXPECT_NEAR (reading->right, stepFiveCents, centsTolerance);
    EXPECT_EQ (folder.entries(), (std::vector<std::string> { "in.wav", "out.png", "out.wav" }));
}

INSTANTIATE_TEST_SUITE_P (Stretches, RenderCloseUp,
                          ::testing::Values (CloseUpCase { "LoudInTheMiddle", 1, 1, {} },
                                             CloseUpCase { "LoudAtTheStartOfAStereoInput", 0, 2, {} },
                                             CloseUpCase { "LoudAtTheEndAligned", 2, 1, { "--align" } },
                                             CloseUpCase { "LoudInTheMiddleAsFloat", 1, 2, { "--float", "--block", "333" } },
                                             CloseUpCase { "ShorterThanOneStretch", 1, 1, {}, 0.6 },
                                             // 2 dB quieter but twice as long: the whole file's strongest partial
                                             CloseUpCase { "ThePartialOfTheLoudestPartNotTheWholeFiles", 1, 2, {}, sectionSeconds, 0.4f }),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

struct PipeCase
{
    const char* name;
    const char* extension;
    int format;
};

void PrintTo (const PipeCase& c, std::ostream* os)
{
    *os << c.name;
}

class RenderPipedInput : public ::testing::TestWithParam<PipeCase>
{};

// A pipe cannot be read twice, so its recent past is held as it passes instead; the
// picture must not change for it. An MP3 is held even as a file: libsndfile's decoder
// says it can seek in a pipe too, and in a file it lands near the frame asked for.
TEST_P (RenderPipedInput, DrawsTheSamePictureAsTheFile)
{
    const auto& c = GetParam();
    const ScratchFolder folder;
    constexpr double glideHz = 10.0;
    const auto input = folder / (std::string ("in.") + c.extension);
    writeAudio (input, oneLoudSection (1, 2, glideHz), rate, c.format);
    fs::create_directory (folder / "file");
    fs::create_directory (folder / "pipe");
    const auto fromFile = runRenderer ({ input.string(), "-o", (folder / "file" / "out.wav").string(), "--detune", "4" });
    ASSERT_EQ (fromFile.exitCode, 0) << fromFile.err;

    const auto pipe = folder / "in.pipe";
    ASSERT_EQ (mkfifo (pipe.c_str(), 0600), 0);
    std::thread feeder ([&] {
        std::ofstream (pipe, std::ios::binary) << fileBytes (input);
    });
    const auto fromPipe = runRenderer ({ pipe.string(), "-o", (folder / "pipe" / "out.wav").string(), "--detune", "4" });
    feeder.join();
    ASSERT_EQ (fromPipe.exitCode, 0) << fromPipe.err;

    ASSERT_TRUE (readingIn (fromFile.out).has_value()) << fromFile.out;
    EXPECT_EQ (fromPipe.out.substr (fromPipe.out.find ("the strongest")), fromFile.out.substr (fromFile.out.find ("the strongest")));
    const auto picture = fileBytes (folder / "file" / "out.png");
    EXPECT_FALSE (picture.empty());
    EXPECT_TRUE (picture == fileBytes (folder / "pipe" / "out.png")) << "the two pictures differ";
}

INSTANTIATE_TEST_SUITE_P (Formats, RenderPipedInput,
                          ::testing::Values (PipeCase { "Wav", "wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24 },
                                             PipeCase { "Mp3", "mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III }),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

// The picture draws in faces of its own, so it looks the same on every machine and costs
// the same however many fonts are installed. JUCE would otherwise open every font file
// in its font folders once per render: here its only folder holds a pipe named like a
// font, which anyone opening it waits on, and which is watched for a reader.
TEST (RenderPicture, OpensNoInstalledFont)
{
    const ScratchFolder folder;
    fs::create_directory (folder / "fonts");
    const auto trap = folder / "fonts" / "Trap.ttf";
    ASSERT_EQ (mkfifo (trap.c_str(), 0600), 0);
    ASSERT_EQ (setenv ("JUCE_FONT_PATH", (folder / "fonts").c_str(), 1), 0);

    std::atomic<bool> done { false }, opened { false };
    std::thread watcher ([&] {
        constexpr auto pollEvery = std::chrono::milliseconds (1);
        while (! done)
        {
            // Opening for writing without blocking succeeds only while someone reads.
            if (const auto fd = open (trap.c_str(), O_WRONLY | O_NONBLOCK); fd >= 0)
            {
                opened = true;
                close (fd); // the reader sees an empty file, and goes on
            }
            std::this_thread::sleep_for (pollEvery);
        }
    });
    const auto run = runRenderer ({ "-o", (folder / "demo.wav").string() });
    done = true;
    watcher.join();
    unsetenv ("JUCE_FONT_PATH");

    ASSERT_EQ (run.exitCode, 0) << run.err;
    EXPECT_TRUE (fs::exists (folder / "demo.png"));
    EXPECT_FALSE (opened) << "the render opened a file in the font folder";
}
} // namespace
