// The built-in demo signal and the spectra the picture is drawn from.
#include "DemoSignal.h"
#include "FrequencyAnalysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>

namespace
{
using namespace plumora::render;

constexpr double twoPi = 6.283185307179586;

// Each phase is worked out from the sample index in double precision, so long signals gather no
// phase drift; only the sum is rounded to float. All partials start at phase zero, and an empty
// list gives silence.
std::vector<float> sines (double sampleRate, int length, std::initializer_list<std::pair<double, float>> partials)
{
    std::vector<float> out ((size_t) length, 0.0f);
    for (const auto& [hz, amplitude] : partials)
        for (int i = 0; i < length; ++i)
            out[(size_t) i] += amplitude * (float) std::sin (twoPi * hz * i / sampleRate);
    return out;
}

// The whole signal's spectrum, as the streamed ones measure it but in double precision
// and zero-padded four times: evenly spread Hann frames, 50 % apart, at most twelve.
Spectrum measureSpectrum (const float* samples, int numSamples, double sampleRate, int frameLength)
{
    constexpr int maxFrames = 12;
    constexpr size_t zeroPadding = 4;
    constexpr size_t maxFftLength = 1 << 20;
    // A frame of 16384 becomes a transform of 65536, with bins 0.73 Hz apart at 48 kHz. A frame of
    // 262144 just reaches the cap at 1048576. The outer max keeps the transform at least as long
    // as the frame, since the loop below writes frameLength values into the buffer.
    const auto fftLength = std::max ((size_t) frameLength, std::min ((size_t) frameLength * zeroPadding, maxFftLength));
    Spectrum spectrum;
    spectrum.binHz = sampleRate / (double) fftLength;
    spectrum.power.assign (fftLength / 2 + 1, 0.0);

    const auto hop = frameLength / 2;
    // Counts the whole frames that fit: 48000 samples with frames of 16384 give (48000 - 16384) /
    // 8192 + 1 = 4. A signal shorter than one frame still gets one, whose missing samples stay
    // zero.
    const auto available = numSamples >= frameLength ? (numSamples - frameLength) / hop + 1 : 1;
    const auto frames = std::min (available, maxFrames);
    auto* data = fftw_alloc_complex (fftLength);
    auto* plan = fftw_plan_dft_1d ((int) fftLength, data, data, FFTW_FORWARD, FFTW_ESTIMATE);
    // A sine of amplitude A gives a bin of magnitude A * frameLength / 4 under this window, so the
    // scale of 4 / frameLength brings it back to A and the power to A squared: 0.25 reads as
    // 0.0625, the figure the tests expect.
    const auto scale = 1.0 / ((double) frameLength * 0.5 / 2.0); // a Hann window's coherent gain is 1/2
    for (int f = 0; f < frames; ++f)
    {
        // The first and last available frames are both used, with the rest spread between. With 34
        // available and 12 taken the step is 33 / 11, so frames 0, 3, 6 and so on up to 33. The
        // test for a single frame avoids dividing by zero.
        const auto start = (frames > 1 ? (int) std::lround ((double) f * (available - 1) / (frames - 1)) : 0) * hop;
        // The transform runs in place, so the buffer holds the previous frame's output. Clearing
        // all of it, two doubles per complex value, also resets the imaginary parts and the zero
        // padding.
        std::fill_n (&data[0][0], 2 * fftLength, 0.0);
        for (int i = 0; i < frameLength && start + i < numSamples; ++i)
            data[i][0] = samples[start + i] * (0.5 - 0.5 * std::cos (twoPi * i / frameLength));
        fftw_execute (plan);
        for (size_t k = 0; k < spectrum.power.size(); ++k)
            spectrum.power[k] += (data[k][0] * data[k][0] + data[k][1] * data[k][1]) * scale * scale / frames;
    }
    fftw_destroy_plan (plan);
    fftw_free (data);
    return spectrum;
}

TEST (DemoSignal, IsSixSecondsOfMonoAt48kPeakingAtMinusSixDb)
{
    const auto demo = synthesiseDemo();
    EXPECT_EQ (demo.getNumChannels(), 1);
    EXPECT_EQ (demo.getNumSamples(), 6 * 48000);
    EXPECT_NEAR (demo.getMagnitude (0, demo.getNumSamples()), 0.5f, 1.0e-6f);
}

// Only the first and last millisecond must be quiet, the start less strictly than the end. The
// half-second windows begin 0.1 s in and the last ends at sample 244800, so the level of the
// closing part is left free.
TEST (DemoSignal, StartsAndEndsInSilenceWithSoundBetween)
{
    const auto demo = synthesiseDemo();
    const auto n = demo.getNumSamples();
    EXPECT_LT (demo.getMagnitude (0, 0, 48), 0.01f);
    EXPECT_LT (demo.getMagnitude (0, n - 48, 48), 0.001f);
    // Every half second holds sound: no gaps in the phrase.
    for (int start = 4800; start + 24000 <= n - 24000; start += 24000)
        EXPECT_GT (demo.getRMSLevel (0, start, 24000), 0.05f) << "at sample " << start;
}

TEST (DemoSignal, ItsStrongestPartialIsTheSustainedA3)
{
    for (const auto rate : { 44100.0, 48000.0, 96000.0 })
    {
        const auto demo = synthesiseDemo (rate, 3.0);
        ASSERT_EQ (demo.getNumSamples(), (int) (3.0 * rate));
        const auto frame = chooseFrameLength (rate, demo.getNumSamples(), 0.35);
        const auto spectrum = measureSpectrum (demo.getReadPointer (0), demo.getNumSamples(), rate, frame);
        EXPECT_NEAR (spectrum.peakFrequency (40.0, 4000.0), demoDroneHz, 0.05) << rate;
    }
}

// The samples are compared exactly, without a tolerance, so anything random in the synthesis has
// to start from the same state on each call.
TEST (DemoSignal, IsTheSameEveryTime)
{
    const auto a = synthesiseDemo (48000.0, 2.0);
    const auto b = synthesiseDemo (48000.0, 2.0);
    ASSERT_EQ (a.getNumSamples(), b.getNumSamples());
    for (int i = 0; i < a.getNumSamples(); ++i)
        ASSERT_EQ (a.getSample (0, i), b.getSample (0, i)) << i;
}

TEST (Spectrum, FindsASineAtItsFrequencyAndPower)
{
    constexpr double rate = 48000.0;
    const auto signal = sines (rate, 48000, { { 1000.3, 0.25f } });
    const auto spectrum = measureSpectrum (signal.data(), (int) signal.size(), rate, 16384);
    // The nearest bin lies at 1000.49 Hz, already 0.19 Hz off, so this tolerance holds only if
    // peakFrequency interpolates between bins.
    EXPECT_NEAR (spectrum.peakFrequency (100.0, 5000.0), 1000.3, 0.05);
    EXPECT_NEAR (spectrum.powerAt (1000.3), 0.0625, 0.0625 * 0.05);
    EXPECT_LT (spectrum.powerAt (2000.0), 1.0e-8);
}

TEST (Spectrum, ResolvesTwoCopies19CentsApartAround220Hz)
{
    constexpr double rate = 48000.0;
    // The copies lie at about 217.60 and 222.43 Hz, 4.8 Hz apart. The frame chosen here is 262144
    // samples, whose Hann main lobe is only some 0.7 Hz wide, so the two peaks stand clear of each
    // other.
    const auto down = 220.0 * std::pow (2.0, -19.0 / 1200.0);
    const auto up = 220.0 * std::pow (2.0, 19.0 / 1200.0);
    const auto signal = sines (rate, 6 * 48000, { { down, 0.3f }, { up, 0.3f } });
    const auto frame = chooseFrameLength (rate, (int) signal.size(), 0.35);
    const auto spectrum = measureSpectrum (signal.data(), (int) signal.size(), rate, frame);
    EXPECT_NEAR (spectrum.peakFrequency (200.0, 220.0), down, 0.1);
    EXPECT_NEAR (spectrum.peakFrequency (220.0, 240.0), up, 0.1);
    EXPECT_LT (spectrum.powerAt (220.0), 0.1 * spectrum.powerAt (up)) << "a dip between the two copies";
}

TEST (Spectrum, ABandCloseUpFindsASineAtItsFrequencyAndPower)
{
    constexpr double rate = 48000.0;
    for (const auto hz : { 41.3, 220.0, 1000.3, 3999.0 })
    {
        // The partials an octave below and above are as strong as the one looked for, so a band
        // that let them alias in would show a false peak. The band is centred 1 % above the sine,
        // which keeps the sine from sitting conveniently in the middle.
        const auto signal = sines (rate, 1 << 18, { { hz, 0.25f }, { 2.0 * hz, 0.25f }, { 0.5 * hz, 0.25f } });
        const auto band = measureBand (signal.data(), (int) signal.size(), rate, hz * 1.01, hz * 0.04);
        EXPECT_LT (band.startHz, hz) << hz;
        EXPECT_NEAR (band.peakFrequency (hz * 0.97, hz * 1.05), hz, 0.01) << hz;
        EXPECT_NEAR (band.powerAt (hz), 0.0625, 0.0625 * 0.05) << hz;
        // The octaves either side are filtered out, not folded in.
        EXPECT_LT (band.powerAt (hz * 1.045), 0.0625 * 1.0e-5) << hz;
    }
}

TEST (Spectrum, ABandCloseUpResolvesTwoCopies19CentsApart)
{
    constexpr double rate = 48000.0;
    const auto down = 220.0 * std::pow (2.0, -19.0 / 1200.0);
    const auto up = 220.0 * std::pow (2.0, 19.0 / 1200.0);
    const auto signal = sines (rate, 1 << 18, { { down, 0.3f }, { up, 0.3f }, { 440.0, 0.5f } });
    const auto band = measureBand (signal.data(), (int) signal.size(), rate, 220.0, 220.0 * 0.04);
    EXPECT_NEAR (band.peakFrequency (200.0, 220.0), down, 0.02);
    EXPECT_NEAR (band.peakFrequency (220.0, 240.0), up, 0.02);
    EXPECT_LT (band.powerAt (220.0), 0.01 * band.powerAt (up)) << "a dip between the two copies";
}

TEST (Spectrum, AStreamedSpectrumKeepsTheChannelsApartAndIgnoresHowItIsFed)
{
    constexpr double rate = 48000.0;
    constexpr int length = 100000;
    // Bins are 5.859 Hz apart, so the left sine is at about 1001.95 Hz. The right one at 3000 Hz
    // falls exactly on bin 512, so neither loses power between bins.
    const auto binHz = rate / 8192.0;
    const auto leftHz = 171 * binHz; // on a bin, so no scalloping muddles the power
    const auto left = sines (rate, length, { { leftHz, 0.5f } });
    const auto right = sines (rate, length, { { 3000.0, 0.25f } });

    const auto measure = [&] (int block, int channelCount = 2) {
        StreamingSpectrum stream (rate, length, 8192, channelCount, 12);
        // The last block is cut to what remains: blocks of 333 leave 100 samples at the end. With
        // one channel the stream is still handed both pointers, the left one first.
        for (int start = 0; start < length; start += block)
        {
            const float* channels[] = { left.data() + start, right.data() + start };
            stream.add (channels, std::min (block, length - start));
        }
        return stream.finish();
    };
    const auto whole = measure (length);
    const auto pieces = measure (333);
    ASSERT_EQ (whole.size(), 2u);
    // Exact equality is intended: block boundaries may not change the order in which the samples
    // are summed, or the rounding would differ.
    EXPECT_EQ (whole[0].power, pieces[0].power);
    EXPECT_EQ (whole[1].power, pieces[1].power);

    // Two streams fed in turn, each as if it were alone (a mono one's rounding differs from
    // a stereo one's left, which shares its transform with the right).
    StreamingSpectrum both (rate, length, 8192, 2, 12), leftOnly (rate, length, 8192, 1, 12);
    for (int start = 0; start < length; start += 333)
    {
        const float* channels[] = { left.data() + start, right.data() + start };
        both.add (channels, std::min (333, length - start));
        leftOnly.add (channels, std::min (333, length - start));
    }
    EXPECT_EQ (both.finish()[1].power, whole[1].power);
    EXPECT_EQ (leftOnly.finish()[0].power, measure (333, 1)[0].power);

    EXPECT_NEAR (whole[0].peakFrequency (100.0, 20000.0), leftHz, 0.5);
    EXPECT_NEAR (whole[1].peakFrequency (100.0, 20000.0), 3000.0, 0.5);
    EXPECT_NEAR (whole[0].powerAt (leftHz), 0.25, 0.25 * 0.02);
    EXPECT_NEAR (whole[1].powerAt (3000.0), 0.0625, 0.0625 * 0.02);
    EXPECT_LT (whole[0].powerAt (3000.0), 1.0e-9) << "nothing of the right channel in the left";
    EXPECT_LT (whole[1].powerAt (leftHz), 1.0e-9) << "nothing of the left channel in the right";
}

TEST (Spectrum, FrameLengthsFollowTheResolutionAndTheSignal)
{
    // The resolution asks for 48000 / 0.35, about 137143 samples, and the next power of two is
    // 262144. Six seconds hold that many; in the one-second case below the longest power of two
    // that fits is 32768.
    EXPECT_EQ (chooseFrameLength (48000.0, 6 * 48000, 0.35), 262144);
    EXPECT_EQ (chooseFrameLength (48000.0, 48000, 0.35), 32768);
    EXPECT_EQ (chooseFrameLength (8000.0, 60 * 8000, 2.0), 4096);
    EXPECT_EQ (chooseFrameLength (96000.0, 60 * 96000, 0.35), 262144) << "capped, so long files stay quick";
    EXPECT_EQ (chooseFrameLength (48000.0, 1000, 0.35), 512);
    // The lower limit of 256 wins over the signal's length, so whoever uses the result must cope
    // with a frame longer than the signal.
    EXPECT_EQ (chooseFrameLength (48000.0, 10, 0.35), 256);

    // A band's length need not be a power of two.
    EXPECT_EQ (chooseBandLength (48000.0, 60 * 48000, 0.35), 137142);
    EXPECT_EQ (chooseBandLength (48000.0, 1001, 0.35), 1000) << "within a short signal, and even";
    EXPECT_EQ (chooseBandLength (48000.0, 10, 0.35), 256);
    EXPECT_EQ (chooseBandLength (192000.0, 60 * 192000, 0.35), 262144) << "capped as frames are";
}
} // namespace

TEST (Readout, ShowsOneDecimalAndNeverANegativeZero)
{
    // Plain formatting would print -0.04 and -0.0 as "-0.0"; the sign may stay only when a digit
    // other than zero survives rounding, as for -0.06.
    const std::vector<std::pair<double, std::string>> cases {
        { -0.04, "0.0" },
        { -0.0, "0.0" },
        { 0.04, "0.0" },
        { -0.06, "-0.1" },
        { 12.34, "12.3" },
        { -47.26, "-47.3" },
    };
    for (const auto& [value, shown] : cases)
        EXPECT_EQ (plumora::render::oneDecimal (value), shown) << value;
}
