// The streaming renderer held to the in-memory one it replaced, bit for bit; what the
// module is told (offline, as a DAW's export does) and that it sounds the same as in real
// time; every format libsndfile reads; and a write that fails half-way.
#include "InMemoryRender.h"
#include "RenderTool.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <bit>
#include <cmath>
#include <cstdint>

namespace
{
namespace fs = std::filesystem;
using namespace plumora::test;

constexpr double rate = 48000.0;

// A VST3 bundle keeps its binary in Contents and a folder per architecture, so three steps up from
// the binary lead to the bundle itself.
const fs::path pluginBundle()
{
    return fs::path (PLUMORA_VST3_BINARY).parent_path().parent_path().parent_path();
}

// The first sample where two renders differ, or -1 when every sample is the same.
int firstDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    // Differing shapes count as a difference at sample 0, so they can't be mistaken for a match.
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return 0;
    // Time is the outer loop, so the result is the earliest difference in any channel. Comparing
    // bit patterns tells 0.0 from -0.0, which == would not, and lets identical NaNs match.
    for (int i = 0; i < a.getNumSamples(); ++i)
        for (int ch = 0; ch < a.getNumChannels(); ++ch)
            if (std::bit_cast<uint32_t> (a.getSample (ch, i)) != std::bit_cast<uint32_t> (b.getSample (ch, i)))
                return i;
    return -1;
}

// The parameters are flag and value pairs in the tool's own spelling, so one list serves both the
// command line and the reference render.
struct StreamCase
{
    const char* name;
    int channels;
    int blockSize;
    bool align;
    bool offlineReference; // how the in-memory reference tells the module to run
    std::vector<std::string> parameters;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// StreamCase; failures then show the case's name.
void PrintTo (const StreamCase& c, std::ostream* os)
{
    *os << c.name;
}

class RenderStreaming : public ::testing::TestWithParam<StreamCase>
{};

TEST_P (RenderStreaming, MatchesTheInMemoryRenderBitForBit)
{
    const auto& c = GetParam();
    const ScratchFolder folder;
    // Longer than the reader's and the writer's chunks, so their seams fall inside.
    writeAudio (folder / "in.wav", testSignal (c.channels, 70001, rate), rate, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    // The reference starts from the file read back, not from the generated buffer, so both renders
    // begin with the same decoded samples.
    const auto input = readAudio (folder / "in.wav");

    std::vector<std::string> args { (folder / "in.wav").string(), "-o", (folder / "out.wav").string(), "--float", "--no-picture",
                                    "--block", std::to_string (c.blockSize) };
    if (c.align)
        args.emplace_back ("--align");
    args.insert (args.end(), c.parameters.begin(), c.parameters.end());
    const auto run = runRenderer (args);
    ASSERT_EQ (run.exitCode, 0) << run.err;

    InMemorySettings settings { pluginBundle(), {}, c.blockSize, c.align, c.offlineReference };
    // Takes the list two at a time and drops the leading dashes: "--detune", "3" becomes the
    // parameter detune at 3.0. The bound i + 1 keeps an empty list or a flag without a value from
    // being read past the end.
    for (size_t i = 0; i + 1 < c.parameters.size(); i += 2)
        settings.parameters.emplace_back (c.parameters[i].substr (2), std::stof (c.parameters[i + 1]));
    const auto reference = renderInMemory (input.audio, rate, settings);
    const auto streamed = readAudio (folder / "out.wav");
    ASSERT_EQ (streamed.audio.getNumSamples(), reference.getNumSamples());
    // Two silent renders would also be identical, so this makes sure the comparison below means
    // something.
    EXPECT_GT (reference.getRMSLevel (0, 0, reference.getNumSamples()), 0.01f) << "a render with sound in it";
    EXPECT_EQ (firstDifference (streamed.audio, reference), -1);
}

// The two cases with offlineReference false hold the tool's render against a real-time reference,
// which ties the two modes together. The names become part of the test names, so they must be
// unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P (Table, RenderStreaming, ::testing::Values (StreamCase { "StereoOfflineReference", 2, 512, false, true, { "--detune", "3", "--warmth", "40", "--mix", "60" } }, StreamCase { "MonoAlignedOddBlocks", 1, 37, true, true, { "--detune", "5", "--warmth", "80" } }, StreamCase { "SameAsRealTimeMode", 2, 512, false, false, { "--detune", "4", "--warmth", "60", "--output", "-3" } }, StreamCase { "SameAsRealTimeModeLongBlocks", 1, 8192, true, false, { "--detune", "2", "--warmth", "100" } }),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

TEST (RenderOffline, TheModuleIsToldItRendersOffline)
{
    // The probe module writes the process mode it was given into its output: 0.5 for
    // offline, 0 for real time, in setupProcessing (left) and in every process call (right).
    const ScratchFolder folder;
    writeAudio (folder / "in.wav", testSignal (2, 20000, rate), rate, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    const auto run = runRenderer ({ (folder / "in.wav").string(), "-o", (folder / "out.wav").string(), "--float", "--no-picture",
                                    "--plugin", PLUMORA_OFFLINE_PROBE });
    ASSERT_EQ (run.exitCode, 0) << run.err;
    const auto told = readAudio (folder / "out.wav");
    ASSERT_EQ (told.audio.getNumSamples(), 20000);
    for (int ch = 0; ch < 2; ++ch)
    {
        // A minimum and maximum that are both 0.5 prove that all 20000 samples are, so no single
        // process call was given another mode. The value is exact in float, and --float keeps the
        // output file from rounding it.
        EXPECT_EQ (told.audio.findMinMax (ch, 0, 20000), juce::Range<float> (0.5f, 0.5f)) << (ch == 0 ? "setupProcessing" : "process");
    }

    // The probe tells the modes apart: the same render as a real-time host gives zeros.
    const auto realTime = renderInMemory (readAudio (folder / "in.wav").audio, rate, { PLUMORA_OFFLINE_PROBE, {}, 512, false, false });
    ASSERT_EQ (realTime.getNumSamples(), 20000);
    EXPECT_EQ (realTime.findMinMax (0, 0, 20000), juce::Range<float> (0.0f, 0.0f));
    EXPECT_EQ (realTime.findMinMax (1, 0, 20000), juce::Range<float> (0.0f, 0.0f));
}

struct FormatCase
{
    const char* name;
    const char* extension;
    int format;
    bool lossy;
};

void PrintTo (const FormatCase& c, std::ostream* os)
{
    *os << c.name;
}

// Asks libsndfile whether this combination is valid for a stereo file at the test rate, without
// opening one. Codecs depend on how the library was built, so the test is skipped where one is
// missing.
bool canWrite (int format)
{
    SF_INFO info { 0, (int) rate, 2, format, 0, 0 };
    return sf_format_check (&info) == SF_TRUE;
}

class RenderReadsFormats : public ::testing::TestWithParam<FormatCase>
{};

// With the mix at 0 only the dry signal remains, and --align makes sample i of the output
// comparable with sample i of the input. The comparison is with the decoded file, so a codec's own
// losses don't count.
TEST_P (RenderReadsFormats, ADryRenderIsTheDecodedInput)
{
    const auto& c = GetParam();
    if (! canWrite (c.format))
        GTEST_SKIP() << "this libsndfile cannot write " << c.name << " to test it";
    const ScratchFolder folder;
    const auto inputPath = folder / (std::string ("in.") + c.extension);
    writeAudio (inputPath, testSignal (2, 24000, rate), rate, c.format);
    const auto decoded = readAudio (inputPath); // what libsndfile makes of it
    ASSERT_GT (decoded.audio.getNumSamples(), 0);

    const auto run = runRenderer ({ inputPath.string(), "-o", (folder / "out.wav").string(), "--mix", "0", "--align", "--float", "--no-picture" });
    ASSERT_EQ (run.exitCode, 0) << run.err;
    const auto output = readAudio (folder / "out.wav");
    // The output may run on past the input, so only the input's length is compared.
    ASSERT_GE (output.audio.getNumSamples(), decoded.audio.getNumSamples());
    float worst = 0.0f;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < decoded.audio.getNumSamples(); ++i)
            worst = std::max (worst, std::abs (output.audio.getSample (ch, i) - decoded.audio.getSample (ch, i)));
    EXPECT_LT (worst, 1.0e-6f);
    if (c.lossy)
    {
        // A codec that decoded to near silence would pass the comparison above, hence a floor
        // under the level.
        EXPECT_GT (decoded.audio.getRMSLevel (0, 0, decoded.audio.getNumSamples()), 0.05f) << "the codec kept the signal";
    }
}

INSTANTIATE_TEST_SUITE_P (Table, RenderReadsFormats, ::testing::Values (FormatCase { "Mp3", "mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, true }, FormatCase { "OggOpus", "opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, true }, FormatCase { "OggVorbis", "ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, true }, FormatCase { "Au", "au", SF_FORMAT_AU | SF_FORMAT_PCM_16, false }, FormatCase { "Caf", "caf", SF_FORMAT_CAF | SF_FORMAT_ALAC_20, false }, FormatCase { "W64", "w64", SF_FORMAT_W64 | SF_FORMAT_PCM_24, false }),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

TEST (RenderFormatList, TheHelpNamesEveryFormatThisLibsndfileReads)
{
    const auto run = runRenderer ({ "--help" });
    ASSERT_EQ (run.exitCode, 0);
    int count = 0;
    sf_command (nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof (count));
    // Without a sensible count the loop below could pass having checked nothing.
    ASSERT_GT (count, 10);
    for (int i = 0; i < count; ++i)
    {
        SF_FORMAT_INFO info {};
        // The field carries the index into the call and comes back holding the format's code, with
        // the name filled in beside it.
        info.format = i;
        sf_command (nullptr, SFC_GET_FORMAT_MAJOR, &info, sizeof (info));
        if ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_RAW)
            continue; // header-less: nothing to recognise it by
        EXPECT_NE (run.out.find (info.name), std::string::npos) << info.name;
    }
    for (const auto* ending : { ".mp3", ".opus", ".flac", ".wav", ".aiff" })
        EXPECT_NE (run.out.find (ending), std::string::npos) << ending;
    EXPECT_NE (run.out.find ("6 files of a batch failed in more than one"), std::string::npos);
}

TEST (RenderFullDisk, AWriteThatFailsHalfWayIsNamedAndLeavesNothing)
{
    const ScratchFolder folder;
    writeAudio (folder / "in.wav", testSignal (2, 96000, rate), rate, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    // The input fits; its render in each format does not.
    for (const auto& [name, limit] : { std::pair { "out.wav", 100000L }, std::pair { "out.flac", 100000L }, std::pair { "out.caf", 100000L },
                                       std::pair { "out.ogg", 8000L }, std::pair { "out.opus", 8000L } })
        for (const auto picture : { false, true })
        {
            // Each format runs with and without the picture, which is drawn unless switched off.
            // The lossy formats get a far lower limit because their files for these two seconds
            // are much smaller.
            std::vector<std::string> args { (folder / "in.wav").string(), "-o", (folder / name).string() };
            if (! picture)
                args.emplace_back ("--no-picture");
            const auto run = runRenderer (args, limit);
            EXPECT_EQ (run.exitCode, 4) << name << ": " << run.err;
            // The whole error output is compared, so a second message, about the picture for
            // instance, would fail too. The text at the end is the system's for EFBIG, which a
            // write past the limit returns when SIGXFSZ is ignored.
            EXPECT_EQ (run.err, "plumora-render: cannot write the output '" + (folder / name).string() + "': File too large\n");
            // The listing includes hidden names, so a temporary file left behind would show up
            // here.
            EXPECT_EQ (folder.entries(), (std::vector<std::string> { "in.wav" })) << name;
        }
}
} // namespace
