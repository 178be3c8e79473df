// Every format the renderer writes, read back with libsndfile and held against the float
// render of the same take: sample for sample where the format is lossless, by level and
// pitch where it is not; and a 16-bit file keeps what lies below its last bit as noise.
#include "RenderTool.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>

namespace
{
namespace fs = std::filesystem;
using namespace plumora::test;

constexpr double rate = 48000.0; // one Opus takes
// The gap between neighbouring integer sample values when full scale is 1.0. Both steps are powers
// of two, so scaling by them adds no rounding error of its own and exact comparisons stay
// possible.
constexpr float step24 = 1.0f / 8388608.0f;
constexpr float step16 = 1.0f / 32768.0f;
// Passed to the reference render and to each format's render alike, so that the two differ in
// output format and not in sound.
const std::vector<std::string> settings { "--detune", "3", "--warmth", "40", "--mix", "50", "--output", "-3", "--no-picture" };

struct WrittenFormat
{
    const char* name;
    const char* file;
    const char* bits; // "" for the default
    int format;       // libsndfile's, as read back
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name in place
// of the struct's raw bytes.
void PrintTo (const WrittenFormat& c, std::ostream* os)
{
    *os << c.name;
}

// Root mean square over all channels together, summed in double so that small squares are not lost
// against a large running total. The buffer must hold at least one sample, as the sum is divided
// by the count.
float rms (const juce::AudioBuffer<float>& audio)
{
    double sum = 0.0;
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            sum += (double) audio.getSample (ch, i) * audio.getSample (ch, i);
    return (float) std::sqrt (sum / (audio.getNumChannels() * audio.getNumSamples()));
}

// Magnitude of `audio`'s left channel at `hz`, over its first `length` samples.
double magnitudeAt (const juce::AudioBuffer<float>& audio, double hz, int length)
{
    // Correlating with both a cosine and a sine makes the result independent of phase. The factor
    // 2 / length makes a sine of amplitude A read as A when the window holds whole cycles, as 1000
    // Hz does over 48000 samples.
    double re = 0.0, im = 0.0;
    const auto w = 2.0 * juce::MathConstants<double>::pi * hz / rate;
    for (int i = 0; i < length; ++i)
    {
        re += audio.getSample (0, i) * std::cos (w * i);
        im += audio.getSample (0, i) * std::sin (w * i);
    }
    return 2.0 * std::sqrt (re * re + im * im) / length;
}

// The strongest frequency between 50 Hz and 4 kHz, to the nearest half hertz.
double strongestFrequency (const juce::AudioBuffer<float>& audio)
{
    // Half a second at most, because the whole window is correlated again for each of 7901 trial
    // frequencies. Steps of 0.5 are exact in binary, so the loop does reach 4000 Hz. Equal
    // magnitudes keep the lower frequency, and silence returns 0.
    const auto length = std::min (audio.getNumSamples(), 24000);
    double best = 0.0, bestHz = 0.0;
    for (double hz = 50.0; hz <= 4000.0; hz += 0.5)
        if (const auto m = magnitudeAt (audio, hz, length); m > best)
            best = m, bestHz = hz;
    return bestHz;
}

// Holds what the cases share: one input take and its float render, made once for the suite and
// kept in statics because each case runs in a fixture object of its own.
class RenderWrites : public ::testing::TestWithParam<WrittenFormat>
{
protected:
    static void SetUpTestSuite()
    {
        folder = std::make_unique<ScratchFolder>();
        writeAudio (*folder / "take.flac", testSignal (2, 48000, rate), rate, SF_FORMAT_FLAC | SF_FORMAT_PCM_24);
        auto args = std::vector<std::string> { (*folder / "take.flac").string(), "-o", (*folder / "reference.wav").string(), "--float" };
        args.insert (args.end(), settings.begin(), settings.end());
        const auto run = runRenderer (args);
        ASSERT_EQ (run.exitCode, 0) << run.err;
        reference = readAudio (*folder / "reference.wav").audio;
    }
    static void TearDownTestSuite() { folder.reset(); }

    static std::unique_ptr<ScratchFolder> folder;
    static juce::AudioBuffer<float> reference;
};
std::unique_ptr<ScratchFolder> RenderWrites::folder;
juce::AudioBuffer<float> RenderWrites::reference;

TEST_P (RenderWrites, WhatReadsBackIsTheFloatRenderAtTheFormatsDepth)
{
    const auto& c = GetParam();
    const auto out = *folder / c.file;
    auto args = std::vector<std::string> { (*folder / "take.flac").string(), "-o", out.string() };
    // Leaving the option out puts the renderer's own choice to the test: the Wav24 and Flac24 rows
    // expect 24 bits without asking for them.
    if (*c.bits != '\0')
        args.insert (args.end(), { "--bits", c.bits });
    args.insert (args.end(), settings.begin(), settings.end());
    const auto run = runRenderer (args);
    ASSERT_EQ (run.exitCode, 0) << run.err;
    // A warning on the error stream fails the case even when the exit code is 0.
    EXPECT_EQ (run.err, "");

    const auto written = readAudio (out);
    EXPECT_EQ (written.format, c.format);
    EXPECT_EQ (written.sampleRate, rate);
    ASSERT_EQ (written.audio.getNumChannels(), 2);
    const auto& audio = written.audio;

    // The mask strips the subtype, so Vorbis and Opus both take this branch. It returns before the
    // length check and the sample comparisons, which lossy coding could not meet. Half a decibel
    // allows a level difference of about 6 %.
    if ((c.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_OGG)
    {
        EXPECT_NEAR (20.0 * std::log10 (rms (audio) / rms (reference)), 0.0, 0.5) << "level in dB";
        EXPECT_NEAR (strongestFrequency (audio), strongestFrequency (reference), 1.0) << "pitch in Hz";
        return;
    }

    ASSERT_EQ (audio.getNumSamples(), reference.getNumSamples());
    // Float as rendered; 24 bits rounded to the nearest step (halves away from zero); 16
    // bits within the dither.
    const auto subtype = c.format & SF_FORMAT_SUBMASK;
    // Keeping the maximum gives one failure message per file with the size of the error, not one
    // message per differing sample.
    float worst = 0.0f;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            const auto rendered = reference.getSample (ch, i);
            // A sample of 2.5 steps is expected back as 3 steps, and one of -2.5 as -3. Multiples
            // of the step up to full scale fit a float exactly, which is why 24-bit files can be
            // held to a difference of 0.
            const auto expected = subtype == SF_FORMAT_PCM_24 ? std::round (rendered / step24) * step24 : rendered;
            worst = std::max (worst, std::abs (audio.getSample (ch, i) - expected));
        }
    EXPECT_LE (worst, subtype == SF_FORMAT_PCM_16 ? 1.5f * step16 : 0.0f) << "largest difference from the float render";

    // The same samples in every container: the depth decides them, not the file.
    const auto wav = *folder / "same-depth.wav";
    // Index 2 is the output path, after the input and "-o"; new arguments must not be put before
    // it. The depth option stays in place, so for 16-bit rows this also requires the dither to
    // repeat exactly from run to run.
    args[2] = wav.string();
    ASSERT_EQ (runRenderer (args).exitCode, 0);
    const auto asWav = readAudio (wav).audio;
    ASSERT_EQ (asWav.getNumSamples(), audio.getNumSamples());
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            ASSERT_EQ (audio.getSample (ch, i), asWav.getSample (ch, i)) << "channel " << ch << ", sample " << i;
}

// The container is never named in the arguments, so the file extension has to select it,
// upper-case "AIF" included. The names become part of the test names and must be unique and free
// of spaces.
INSTANTIATE_TEST_SUITE_P (Table, RenderWrites,
                          ::testing::Values (WrittenFormat { "Wav24", "out.wav", "", SF_FORMAT_WAV | SF_FORMAT_PCM_24 },
                                             WrittenFormat { "Flac24", "out.flac", "", SF_FORMAT_FLAC | SF_FORMAT_PCM_24 },
                                             WrittenFormat { "Aiff24", "out.aiff", "24", SF_FORMAT_AIFF | SF_FORMAT_PCM_24 },
                                             WrittenFormat { "Caf24", "out.caf", "24", SF_FORMAT_CAF | SF_FORMAT_PCM_24 },
                                             WrittenFormat { "Wav16", "out16.wav", "16", SF_FORMAT_WAV | SF_FORMAT_PCM_16 },
                                             WrittenFormat { "Flac16", "out16.flac", "16", SF_FORMAT_FLAC | SF_FORMAT_PCM_16 },
                                             WrittenFormat { "Aif16", "out16.AIF", "16", SF_FORMAT_AIFF | SF_FORMAT_PCM_16 },
                                             WrittenFormat { "Caf16", "out16.caf", "16", SF_FORMAT_CAF | SF_FORMAT_PCM_16 },
                                             WrittenFormat { "WavFloat", "float.wav", "32f", SF_FORMAT_WAV | SF_FORMAT_FLOAT },
                                             WrittenFormat { "AiffFloat", "float.aiff", "32f", SF_FORMAT_AIFF | SF_FORMAT_FLOAT },
                                             WrittenFormat { "CafFloat", "float.caf", "32f", SF_FORMAT_CAF | SF_FORMAT_FLOAT },
                                             WrittenFormat { "OggVorbis", "out.ogg", "", SF_FORMAT_OGG | SF_FORMAT_VORBIS },
                                             WrittenFormat { "OggOpus", "out.opus", "", SF_FORMAT_OGG | SF_FORMAT_OPUS }),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

TEST (RenderDither, A16BitFileKeepsASineBelowItsLastBitAndIsTheSameEveryTime)
{
    const ScratchFolder folder;
    constexpr double hz = 1000.0;
    // At 0.4 of a step the peaks stay under the half step at which rounding would first give a
    // nonzero sample.
    constexpr float amplitude = 0.4f * step16; // rounded without dither, it would vanish
    juce::AudioBuffer<float> quiet (1, 48000);
    for (int i = 0; i < quiet.getNumSamples(); ++i)
        quiet.setSample (0, i, amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / rate));
    writeAudio (folder / "quiet.wav", quiet, rate, SF_FORMAT_WAV | SF_FORMAT_FLOAT);

    for (const auto* name : { "a.wav", "b.wav" })
    {
        const auto run = runRenderer ({ (folder / "quiet.wav").string(), "-o", (folder / name).string(), "--bits", "16", "--mix", "0",
                                        "--align", "--no-picture" });
        ASSERT_EQ (run.exitCode, 0) << run.err;
    }
    const auto a = readAudio (folder / "a.wav").audio;
    const auto b = readAudio (folder / "b.wav").audio;
    ASSERT_EQ (a.getNumSamples(), b.getNumSamples());
    for (int i = 0; i < a.getNumSamples(); ++i)
        ASSERT_EQ (a.getSample (0, i), b.getSample (0, i)) << "sample " << i;

    // The window spans 1000 whole cycles, so the sine reads at its true amplitude while the noise
    // largely averages out. The tolerance accepts 0.34 to 0.46 of a step.
    EXPECT_NEAR (magnitudeAt (a, hz, quiet.getNumSamples()), amplitude, 0.15 * amplitude) << "the sine, heard through the dither";
    // The level covers sine and noise together. The sine accounts for about 0.28 of a step, which
    // leaves the noise roughly 0.75.
    EXPECT_LT (rms (a), 0.8f * step16) << "the dither's noise stays below one step";
}

TEST (RenderBatchFormat, WritesEveryOutputInTheContainerAskedAndSkipsEarlierRenders)
{
    const ScratchFolder folder;
    fs::create_directory (folder / "takes");
    writeAudio (folder / "takes" / "one.wav", testSignal (2, 4800, rate), rate, SF_FORMAT_WAV | SF_FORMAT_PCM_24);
    // The name already ends in the suffix that renders receive, so a batch run must pass it over
    // although it is a readable audio file in the folder.
    writeAudio (folder / "takes" / "two-plumora.flac", testSignal (2, 4800, rate), rate, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);

    const auto run = runRenderer ({ (folder / "takes").string(), "--out-dir", (folder / "out").string(), "--format", "flac", "--bits",
                                    "16", "--no-picture", "-j", "1" });
    ASSERT_EQ (run.exitCode, 0) << run.err;
    // The two entries are "takes" and "out": nothing may be written beside them.
    EXPECT_EQ (folder.entries().size(), 2u);
    EXPECT_EQ (fs::directory_iterator (folder / "out")->path().filename(), "one-plumora.flac");
    EXPECT_EQ (readAudio (folder / "out" / "one-plumora.flac").format, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
}
} // namespace
