// The built renderer at the edges: the longest names the system takes and the lowest and
// highest sample rates render like any other.
#include "RenderTool.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>

namespace
{
namespace fs = std::filesystem;
using namespace plumora::test;

constexpr double rate = 48000.0;

// 255 bytes is the usual limit for one file name. At 248 the name fits, but a temporary name built
// from it with a dot, process id and suffix would not.
TEST (RenderNames, TheLongestOutputNameAFolderTakesIsWritten)
{
    const ScratchFolder folder;
    writeAudio (folder / "in.wav", testSignal (2, 4800, rate), rate, SF_FORMAT_WAV | SF_FORMAT_PCM_24);
    for (const size_t length : { 248u, 255u })
    {
        // Five characters are left for ".flac": 243 + 5 = 248 and 250 + 5 = 255.
        const auto output = folder / (std::string (length - 5, 'n') + ".flac");
        const auto run = runRenderer ({ (folder / "in.wav").string(), "-o", output.string(), "--detune", "2" });
        ASSERT_EQ (run.exitCode, 0) << length << ": " << run.err;
        EXPECT_EQ (readAudio (output).audio.getNumChannels(), 2);
        EXPECT_TRUE (fs::exists (fs::path (output).replace_extension (".png")));
    }
    // The exact count also shows that no temporary file stayed.
    EXPECT_EQ (folder.entries().size(), 5u) << "the input, two renders and their pictures";
}

TEST (RenderNames, AnInputPathLongerThanLibsndfilesOwnBufferIsRead)
{
    const ScratchFolder folder;
    auto deep = folder.path;
    // Each part is 200 characters, under the limit for a single name, so only the whole path is
    // long.
    while (deep.string().size() < 1500)
        deep /= std::string (200, 'd');
    fs::create_directories (deep);
    writeAudio (folder / "in.wav", testSignal (2, 4800, rate), rate, SF_FORMAT_WAV | SF_FORMAT_PCM_24);
    fs::rename (folder / "in.wav", deep / "in.wav"); // libsndfile itself cannot write there
    const auto run = runRenderer ({ (deep / "in.wav").string(), "-o", (folder / "out.wav").string(), "--mix", "0", "--align" });
    ASSERT_EQ (run.exitCode, 0) << run.err;
    // The output holds the input's 4800 frames plus the module's tail.
    EXPECT_EQ (readAudio (folder / "out.wav").audio.getNumSamples(), 4800 + moduleTiming (rate, 512).tailSamples);
}

// With `--mix 0 --align` the output must match the input sample for sample, without a shift.
TEST (RenderSampleRates, TheLowestAndHighestRender)
{
    const ScratchFolder folder;
    for (const auto edge : { 8000.0, 768000.0 })
    {
        // A tenth of a second: 800 or 76800 frames.
        const auto length = (int) (edge / 10.0);
        writeAudio (folder / "in.wav", testSignal (1, length, edge), edge, SF_FORMAT_WAV | SF_FORMAT_PCM_24);
        const auto run = runRenderer ({ (folder / "in.wav").string(), "-o", (folder / "out.wav").string(), "--mix", "0", "--align" });
        ASSERT_EQ (run.exitCode, 0) << edge << ": " << run.err;
        const auto out = readAudio (folder / "out.wav");
        EXPECT_EQ (out.sampleRate, edge);
        const auto input = readAudio (folder / "in.wav").audio;
        // The input is mono, so its one channel is compared with the output's second. A 24-bit
        // step is about 1.2e-7, so the limit of 1.0e-6 allows some eight steps.
        float worst = 0.0f;
        for (int i = 0; i < length; ++i)
            worst = std::max (worst, std::abs (out.audio.getSample (1, i) - input.getSample (0, i)));
        EXPECT_LT (worst, 1.0e-6f) << edge << " Hz: the dry render is the input";
    }
}
} // namespace
