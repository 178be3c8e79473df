// Writes program-like test audio of any length for the renderer's benchmarks: a few
// harmonics of a slowly drifting note with a tremolo, a little noise, different on each
// channel. The first --period seconds are worked out and then repeated, so hours of it
// are written quickly and cost no memory.
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace
{
constexpr double twoPi = 6.283185307179586;
// Samples are written in blocks of this many frames, so the write buffer stays the same size
// however long the output is.
constexpr int blockFrames = 8192;
constexpr int harmonics = 6;
constexpr double baseHz = 110.0;
constexpr double driftHz = 0.05;    // the note wanders a semitone or so, slowly
// The pitch swings by 6.6 Hz, from 103.4 to 116.6. At 0.05 Hz one swing lasts 20 s, the default
// period, so drift and tremolo (six cycles) are back at their start when the audio repeats.
constexpr double driftDepth = 0.06; // of its frequency
constexpr double tremoloHz = 0.3;
// The harmonics add up to at most 1 + 1/2 + ... + 1/6 = 2.45, so the peak stays below 0.5 of full
// scale, noise included.
constexpr double level = 0.2;
constexpr float noiseLevel = 0.002f;

int usage()
{
    std::fprintf (stderr, "usage: plumora-make-test-audio --seconds S [--period S] [--rate HZ] [--channels 1|2] [--format wav|flac] OUT\n");
    return 2;
}
} // namespace

int main (int argc, char** argv)
{
    double seconds = 0.0;
    double period = 20.0;
    int rate = 48000;
    int channels = 2;
    std::string format = "wav";
    std::string out;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        // Steps i past the option's value. A number missing at the end reads as 0 and is caught by
        // the range check below.
        const auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (arg == "--seconds")
            seconds = std::atof (value().c_str());
        else if (arg == "--period")
            period = std::atof (value().c_str());
        else if (arg == "--rate")
            rate = std::atoi (value().c_str());
        else if (arg == "--channels")
            channels = std::atoi (value().c_str());
        else if (arg == "--format")
            format = value();
        else if (! arg.empty() && arg[0] != '-')
            out = arg;
        else
            return usage();
    }
    if (seconds <= 0.0 || period <= 0.0 || out.empty() || rate <= 0 || channels < 1 || channels > 2)
        return usage();

    SF_INFO info {};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format == "flac" ? (SF_FORMAT_FLAC | SF_FORMAT_PCM_16) : (SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    SNDFILE* file = sf_open (out.c_str(), SFM_WRITE, &info);
    if (file == nullptr)
    {
        // There is no handle after a failed open, so the library is asked for its general error.
        std::fprintf (stderr, "cannot write %s: %s\n", out.c_str(), sf_strerror (nullptr));
        return 1;
    }

    const auto total = (long long) std::llround (seconds * rate);
    // Output shorter than the period needs no more than its own length: 5 s at 48000 Hz works out
    // 240000 frames, not 960000.
    const auto periodFrames = std::min (total, (long long) std::llround (period * rate));
    std::vector<float> block ((size_t) (blockFrames * channels));
    std::vector<float> repeated ((size_t) (periodFrames * channels));
    // The fixed seed makes runs with the same options repeat the same noise.
    std::mt19937 random (1);
    std::uniform_real_distribution<float> noise (-noiseLevel, noiseLevel);
    // Harmonics lie together per channel: channel 1, harmonic 3 is at 1 * 6 + 3 - 1 = 8.
    std::vector<double> phase ((size_t) (harmonics * channels), 0.0);
    for (long long i = 0; i < periodFrames; ++i)
    {
        const auto t = (double) i / rate;
        const auto hz = baseHz * (1.0 + driftDepth * std::sin (twoPi * driftHz * t));
        const auto tremolo = 0.75 + 0.25 * std::sin (twoPi * tremoloHz * t);
        for (int ch = 0; ch < channels; ++ch)
        {
            double sample = 0.0;
            for (int h = 1; h <= harmonics; ++h)
            {
                auto& p = phase[(size_t) (ch * harmonics + h - 1)];
                // Adding up the phase keeps the wave continuous while hz changes, and fmod keeps
                // it small enough to stay precise over long periods. Channel 1 runs 0.1 % higher,
                // so the channels drift apart.
                p = std::fmod (p + twoPi * hz * h * (1.0 + 0.001 * ch) / rate, twoPi);
                sample += std::sin (p) / h;
            }
            repeated[(size_t) (i * channels + ch)] = (float) (level * tremolo * sample) + noise (random);
        }
    }
    for (long long done = 0; done < total;)
    {
        // The last block may be short: 48000 frames make five full blocks and one of 7040.
        const auto frames = (int) std::min<long long> (blockFrames, total - done);
        for (int i = 0; i < frames; ++i)
            for (int ch = 0; ch < channels; ++ch)
                block[(size_t) (i * channels + ch)] = repeated[(size_t) (((done + i) % periodFrames) * channels + ch)];
        if (sf_writef_float (file, block.data(), frames) != frames)
        {
            std::fprintf (stderr, "cannot write %s: %s\n", out.c_str(), sf_strerror (file));
            sf_close (file);
            return 1;
        }
        done += frames;
    }
    // Closing completes the file, so a failure here also counts as a failed write.
    return sf_close (file) == 0 ? 0 : 1;
}
