// Real renders through the built Plumora.vst3, judged by what a listener would notice:
// the output lines up with the input (or is late by exactly the reported latency), the
// dry path nulls, the output gain is the decibels asked for, and every format arrives.
#include "FactoryPresets.h"
#include "Options.h"
#include "PluginHost.h"
#include "RenderTool.h"

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>
#include <sndfile.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <sys/wait.h>
#include <thread>
#include <fstream>

namespace
{
namespace fs = std::filesystem;
using namespace plumora::test;

// Roughly eight of those steps, so rounding to 24 bits passes while a wrong gain or a shift of one
// sample does not.
constexpr float nullTolerance = 1.0e-6f; // 24-bit steps are 1.2e-7

// The largest difference between the output's channels and the input shifted later by
// `delay` samples (mono input feeds both channels), over the whole output.
float worstDifference (const juce::AudioBuffer<float>& output, const juce::AudioBuffer<float>& input, int delay, float gain = 1.0f)
{
    float worst = 0.0f;
    for (int ch = 0; ch < output.getNumChannels(); ++ch)
    {
        // A mono input has only channel 0, so output channel 1 is compared with it too: min (1, 0)
        // is 0.
        const auto inCh = std::min (ch, input.getNumChannels() - 1);
        for (int i = 0; i < output.getNumSamples(); ++i)
        {
            const auto source = i - delay;
            // Outside the input the expected value is silence. With a delay of 100, output samples
            // 0 to 99 must be zero, sample 100 must match input sample 0, and whatever follows the
            // input's end, the module's tail included, must be zero again.
            const auto expected = source >= 0 && source < input.getNumSamples() ? gain * input.getSample (inCh, source) : 0.0f;
            worst = std::max (worst, std::abs (output.getSample (ch, i) - expected));
        }
    }
    return worst;
}

// One row of the format table. The fields describe the input file and the run; the output is
// expected to be a stereo WAV whatever the input was.
struct FormatCase
{
    const char* name;
    // libsndfile's container and sample encoding combined in one value, such as SF_FORMAT_WAV |
    // SF_FORMAT_PCM_24.
    int format;
    int channels;
    double sampleRate;
    int blockSize;
    // Adds --float to the run, and decides whether the output is expected as float or as 24-bit
    // PCM.
    bool floatOutput;
};

// Failures name the case rather than dumping its bytes.
void PrintTo (const FormatCase& c, std::ostream* os)
{
    *os << c.name;
}

class RenderFormats : public ::testing::TestWithParam<FormatCase>
{};

// With --mix 0 only the dry path is heard, and --align takes the latency off the front, so the
// output can be compared with the input at a delay of zero.
TEST_P (RenderFormats, AlignedDryRenderNullsAgainstTheInput)
{
    const auto& c = GetParam();
    const ScratchFolder folder;
    // Half a second at the case's own rate: 24000 samples at 48 kHz, 22050 at 44.1 kHz.
    const auto length = (int) (0.5 * c.sampleRate);
    // The type mask drops the sample encoding and leaves the container, which picks the extension.
    const auto inputPath = folder / (std::string ("in.") + ((c.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC ? "flac" : (c.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_AIFF ? "aiff"
                                                                                                                                                                           : "wav"));
    // The stored file is the reference, not the generated signal: rounding to 16 bits alone moves
    // a sample by up to 1.5e-5, far beyond the null tolerance.
    writeAudio (inputPath, testSignal (c.channels, length, c.sampleRate), c.sampleRate, c.format);
    const auto input = readAudio (inputPath); // as stored, after the file's own quantisation

    std::vector<std::string> args { inputPath.string(), "-o", (folder / "out.wav").string(), "--mix", "0", "--align",
                                    "--block", std::to_string (c.blockSize), "--no-picture" };
    if (c.floatOutput)
        args.push_back ("--float");
    const auto run = runRenderer (args);
    ASSERT_EQ (run.exitCode, 0) << run.err;

    const auto output = readAudio (folder / "out.wav");
    // Asked of a module loaded in this process at the same rate and block size, so the expected
    // length does not rest on the renderer's own report.
    const auto timing = moduleTiming (c.sampleRate, c.blockSize);
    EXPECT_EQ (output.sampleRate, c.sampleRate);
    EXPECT_EQ (output.audio.getNumChannels(), 2);
    EXPECT_EQ (output.format, SF_FORMAT_WAV | (c.floatOutput ? SF_FORMAT_FLOAT : SF_FORMAT_PCM_24));
    EXPECT_EQ (output.audio.getNumSamples(), length + timing.tailSamples) << "the input and the module's tail, latency removed";
    EXPECT_LT (worstDifference (output.audio, input.audio, 0), nullTolerance);
    // The entries come back sorted, so the input precedes out.wav; a leftover temporary file or a
    // picture would appear as an extra name.
    EXPECT_EQ (folder.entries(), (std::vector<std::string> { inputPath.filename().string(), "out.wav" }));
}

// The block sizes run from 1 to 8192, and those above 1 do not divide the input length evenly:
// 22050 samples in blocks of 37 leave a last one of 35. The case names become test names, which
// GoogleTest restricts to letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P (Table, RenderFormats, ::testing::Values (FormatCase { "Wav24Stereo48k", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, 48000.0, 512, false }, FormatCase { "WavFloatMono44k", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 44100.0, 512, true }, FormatCase { "Aiff16Stereo44k", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 2, 44100.0, 37, false }, FormatCase { "Flac16Mono96k", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1, 96000.0, 8192, true }, FormatCase { "Flac24Stereo48kBlock1", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 2, 48000.0, 1, false }),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

// The counterpart of the aligned test: the same dry path, but the latency stays in the output and
// has to equal the figure that is printed.
TEST (RenderLatency, WithoutAlignTheOutputIsLateByExactlyTheReportedLatency)
{
    constexpr double rate = 48000.0;
    const ScratchFolder folder;
    const auto length = 24000;
    writeAudio (folder / "in.wav", testSignal (2, length, rate), rate, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    const auto input = readAudio (folder / "in.wav");

    const auto run = runRenderer ({ (folder / "in.wav").string(), "-o", (folder / "late.wav").string(), "--mix", "0", "--float" });
    ASSERT_EQ (run.exitCode, 0) << run.err;
    // The run above passes no --block, so the module is asked at 512 samples here.
    const auto timing = moduleTiming (rate, 512);
    ASSERT_GE (timing.latencySamples, 0);
    EXPECT_NE (run.out.find ("latency " + std::to_string (timing.latencySamples) + " samples"), std::string::npos) << run.out;

    const auto output = readAudio (folder / "late.wav");
    EXPECT_EQ (output.audio.getNumSamples(), length + timing.latencySamples + timing.tailSamples);
    EXPECT_LT (worstDifference (output.audio, input.audio, timing.latencySamples), nullTolerance);
    // With a latency of zero the output would null in place, and the check below would fail for a
    // correct render.
    if (timing.latencySamples > 0)
    {
        EXPECT_GT (worstDifference (output.audio, input.audio, 0), 0.01f) << "a late output differs from the input in place";
    }
}

class RenderOutputGain : public ::testing::TestWithParam<float>
{};

// The comparison begins at sample 0, so a gain that glides up from some other value at the start
// of the render would fail.
TEST_P (RenderOutputGain, IsTheDecibelsAskedForFromTheFirstSample)
{
    constexpr double rate = 48000.0;
    const ScratchFolder folder;
    auto signal = testSignal (2, 12000, rate);
    // The test signal stays within 0.25, so half of it is at most 0.125, and +12 dB, a factor of
    // about 3.98, brings that to just under 0.5.
    signal.applyGain (0.5f); // room for +12 dB
    writeAudio (folder / "in.wav", signal, rate, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    const auto input = readAudio (folder / "in.wav");

    const auto db = GetParam();
    const auto run = runRenderer ({ (folder / "in.wav").string(), "-o", (folder / "out.wav").string(), "--mix", "0",
                                    "--output", juce::String (db, 1).toStdString(), "--align", "--float", "--no-picture" });
    ASSERT_EQ (run.exitCode, 0) << run.err;
    const auto output = readAudio (folder / "out.wav");
    // Decibels to an amplitude factor: -6 dB gives about 0.501, and 0 dB gives exactly 1.
    const auto gain = std::pow (10.0f, db / 20.0f);
    // Ten times the null tolerance, since the gain is computed separately on each side and the
    // products may round differently.
    EXPECT_LT (worstDifference (output.audio, input.audio, 0, gain), 1.0e-5f) << db << " dB";
}

INSTANTIATE_TEST_SUITE_P (Table, RenderOutputGain, ::testing::Values (-24.0f, -6.0f, -0.5f, 0.0f, 6.0f, 12.0f));

TEST (RenderParameters, ReachTheModuleAndComeBackAsItsOwnTexts)
{
    const ScratchFolder folder;
    writeAudio (folder / "in.wav", testSignal (2, 4800, 48000.0), 48000.0, SF_FORMAT_WAV | SF_FORMAT_PCM_24);
    // There is no -o here, so this run also settles where the output goes by default.
    const auto run = runRenderer ({ (folder / "in.wav").string(), "--detune", "3", "--warmth", "7.26", "--mix", "50",
                                    "--output", "-3", "--no-picture" });
    ASSERT_EQ (run.exitCode, 0) << run.err;
    // The texts show the module's rounding and not the typed argument: 7.26 is reported as 7.3 and
    // 50 as 50.0.
    for (const auto* text : { "Detune 3", "Warmth 7.3", "Dry Wet 50.0", "Output -3.0" })
        EXPECT_NE (run.out.find (text), std::string::npos) << text << " in " << run.out;
    EXPECT_TRUE (fs::exists (folder / "in-plumora.wav")) << "the default output sits beside the input";
    EXPECT_EQ (run.err, "");
}

// The renderer reaches each parameter of the table through the number the VST3 layer
// derives from its ID; it must land on the module's parameter in the table's place,
// listed under the table's name and starting at the table's default.
TEST (RenderParameters, TheTableFindsEachOfTheModulesParametersByItsId)
{
    // Declared before the plugin so that it is destroyed after it. The test loads the module
    // itself and does not go through the command line.
    plumora::host::PluginHost pluginHost;
    juce::String error;
    auto plugin = pluginHost.load (juce::File (PLUMORA_VST3_BINARY), 48000.0, 512, error);
    ASSERT_NE (plugin, nullptr) << error;
    const auto& definitions = plumora::render::parameterDefinitions();
    for (std::size_t i = 0; i < definitions.size(); ++i)
    {
        const auto& definition = definitions[i];
        // Adds the parameter's ID to any failure in this round of the loop.
        SCOPED_TRACE (definition.id);
        auto* parameter = plumora::render::findHostParameter (*plugin, definition);
        ASSERT_NE (parameter, nullptr);
        // The same object is required, not merely an equal one, so the table's order must be the
        // module's order. If the module had fewer parameters, JUCE's array would return null for
        // the index and the comparison would fail.
        EXPECT_EQ (parameter, plugin->getParameters()[(int) i]);
        EXPECT_EQ (parameter->getName (64), definition.name);
        // A host parameter's default lies between 0 and 1, so the table's default is converted
        // from its own units first.
        EXPECT_NEAR (parameter->getDefaultValue(), plumora::render::toNormalised (definition, definition.defaultValue), 1.0e-6f);
    }
}

TEST (RenderParameters, AModuleWithoutTheParameterIsRefusedByItsId)
{
    const ScratchFolder folder;
    writeAudio (folder / "in.wav", testSignal (2, 4800, 48000.0), 48000.0, SF_FORMAT_WAV | SF_FORMAT_PCM_24);
    // The probe module stands in for Plumora. The input file is valid, so the refusal comes from
    // the parameter and not from the audio.
    const auto run = runRenderer ({ (folder / "in.wav").string(), "--plugin", PLUMORA_OFFLINE_PROBE, "--detune", "3", "--no-picture" });
    EXPECT_EQ (run.exitCode, 5) << run.err;
    EXPECT_NE (run.err.find ("no parameter 'detune'"), std::string::npos) << run.err;
    EXPECT_EQ (folder.entries(), (std::vector<std::string> { "in.wav" })) << "nothing written";
}

TEST (RenderDemo, NoInputRendersTheBuiltInSignalWithAPicture)
{
    const ScratchFolder folder;
    // No input file and no --no-picture: the picture takes the output's name with the extension
    // png.
    const auto run = runRenderer ({ "-o", (folder / "demo.wav").string(), "--detune", "5", "--warmth", "40" });
    ASSERT_EQ (run.exitCode, 0) << run.err;
    EXPECT_NE (run.out.find ((folder / "demo.png").string()), std::string::npos) << run.out;
    EXPECT_EQ (folder.entries(), (std::vector<std::string> { "demo.png", "demo.wav" })) << "no temporary files left";

    const auto output = readAudio (folder / "demo.wav");
    const auto timing = moduleTiming (48000.0, 512);
    EXPECT_EQ (output.sampleRate, 48000.0);
    EXPECT_EQ (output.audio.getNumChannels(), 2);
    // Six seconds at 48 kHz are 288000 samples. The latency is counted as well because --align is
    // not given.
    EXPECT_EQ (output.audio.getNumSamples(), 6 * 48000 + timing.latencySamples + timing.tailSamples);
    // The length alone would also fit a silent file, so each channel must carry some level.
    EXPECT_GT (output.audio.getRMSLevel (0, 0, output.audio.getNumSamples()), 0.01f);
    EXPECT_GT (output.audio.getRMSLevel (1, 0, output.audio.getNumSamples()), 0.01f);

    const auto picture = juce::ImageFileFormat::loadFrom (juce::File (juce::String ((folder / "demo.png").string())));
    ASSERT_TRUE (picture.isValid());
    EXPECT_EQ (picture.getWidth(), 1400);
    EXPECT_EQ (picture.getHeight(), 900);
    // Red is 0x12 and blue is 0x1a, so a picture written with the two swapped would give
    // 0xff1a1412 here.
    EXPECT_EQ (picture.getPixelAt (0, 0), juce::Colour (0xff12141a)) << "the background, red, green and blue each in its place";
}

TEST (RenderReplace, ASuccessfulRenderReplacesAnEarlierOutputWhole)
{
    const ScratchFolder folder;
    writeAudio (folder / "in.wav", testSignal (1, 4800, 48000.0), 48000.0, SF_FORMAT_WAV | SF_FORMAT_PCM_24);
    // Three bytes that are no audio file. The temporary stream closes at the end of the statement,
    // so they are on disk before the renderer starts.
    std::ofstream (folder / "out.wav") << "old";
    const auto run = runRenderer ({ (folder / "in.wav").string(), "-o", (folder / "out.wav").string(), "--no-picture" });
    ASSERT_EQ (run.exitCode, 0) << run.err;
    // Reading the file back as audio shows that the old bytes are gone; the mono input has also
    // become two channels.
    EXPECT_EQ (readAudio (folder / "out.wav").audio.getNumChannels(), 2);
    EXPECT_EQ (folder.entries(), (std::vector<std::string> { "in.wav", "out.wav" }));
}
} // namespace

namespace
{
// The render is started without waiting for it, watched through its folder until a temporary file
// appears, and then terminated. It must die of the signal and leave just the input.
TEST (RenderInterrupted, ATerminatedRenderLeavesNoFileBehind)
{
    constexpr double rate = 48000.0;
    constexpr int seconds = 60; // long enough to be caught half-way
    const ScratchFolder folder;
    writeAudio (folder / "long.wav", testSignal (2, seconds * (int) rate, rate), rate, SF_FORMAT_WAV | SF_FORMAT_PCM_16);

    const auto pid = startRenderer ({ (folder / "long.wav").string(), "-o", (folder / "out.wav").string() });
    // This must hold before the kill below: a pid of -1 would address every process the user is
    // allowed to signal.
    ASSERT_GT (pid, 0);

    // Wait until the render has claimed its temporary files, then stop it as a shell's Ctrl-C or kill would.
    // A loaded machine may take long to start it; the wait ends early only if it has ended.
    const auto pending = [&folder] {
        // A name with a leading dot counts as a temporary file; neither the input nor the output
        // has one.
        const auto names = folder.entries();
        return std::any_of (names.begin(), names.end(), [] (const auto& n) { return n.front() == '.'; });
    };
    const auto ended = [pid] {
        siginfo_t info {};
        // WNOWAIT leaves an ended child to be collected by waitpid below. WNOHANG also returns 0
        // while the child is still running, with si_pid left at zero, so the pid has to be
        // compared too.
        return waitid (P_PID, (id_t) pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
    };
    constexpr auto startDeadline = std::chrono::seconds (120);
    const auto waitUntil = std::chrono::steady_clock::now() + startDeadline;
    while (! pending() && ! ended() && std::chrono::steady_clock::now() < waitUntil)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    // Noted before the signal is sent, because the temporary file should be gone afterwards.
    const auto caughtPending = pending();
    // Even if the render has already ended, its pid is not yet free for another process, since
    // nothing has collected the child.
    kill (pid, SIGTERM);
    int status = 0;
    // The child is collected before any assertion can leave the test.
    waitpid (pid, &status, 0);

    ASSERT_TRUE (caughtPending) << "the render never showed a temporary file";
    // An ordinary exit code does not count, even after tidying up: the process must be reported as
    // killed by SIGTERM.
    EXPECT_TRUE (WIFSIGNALED (status) && WTERMSIG (status) == SIGTERM) << "finished before the signal; make the input longer";
    EXPECT_EQ (folder.entries(), (std::vector<std::string> { "long.wav" }));
}
} // namespace

namespace
{
TEST (RenderPluginPath, TakesTheBundleOrTheLibraryInsideIt)
{
    const ScratchFolder folder;
    writeAudio (folder / "in.wav", testSignal (2, 4800, 48000.0), 48000.0, SF_FORMAT_WAV | SF_FORMAT_PCM_24);
    const auto library = fs::path (PLUMORA_VST3_BINARY);
    // Three levels up from the library: the platform's folder, then Contents, then the bundle
    // itself.
    const auto bundle = library.parent_path().parent_path().parent_path();
    ASSERT_EQ (bundle.extension(), ".vst3");
    for (const auto& plugin : { library, bundle })
    {
        // Both rounds write to the same default output, so the second replaces the file of the
        // first.
        const auto run = runRenderer ({ (folder / "in.wav").string(), "--plugin", plugin.string(), "--no-picture" });
        EXPECT_EQ (run.exitCode, 0) << plugin << ": " << run.err;
    }
}

TEST (RenderClipping, A24BitOutputClipsPastFullScaleAndSaysSo)
{
    constexpr double rate = 48000.0;
    const ScratchFolder folder;
    auto loud = testSignal (2, 4800, rate);
    loud.applyGain (3.0f); // peaks near 0.8: +12 dB takes them well past full scale
    writeAudio (folder / "in.wav", loud, rate, SF_FORMAT_WAV | SF_FORMAT_FLOAT);

    const auto run = runRenderer ({ (folder / "in.wav").string(), "-o", (folder / "out.wav").string(), "--mix", "0",
                                    "--output", "12", "--align", "--no-picture" });
    ASSERT_EQ (run.exitCode, 0) << run.err;

    const auto input = readAudio (folder / "in.wav");
    const auto output = readAudio (folder / "out.wav");
    const auto gain = std::pow (10.0f, 12.0f / 20.0f);
    float worst = 0.0f, peak = 0.0f;
    // Counts samples over both channels, not frames, as the renderer's message does; a frame too
    // loud in both channels adds two.
    int over = 0;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < input.audio.getNumSamples(); ++i)
        {
            const auto louder = gain * input.audio.getSample (ch, i);
            // Clamping to plus or minus 1 is the expected result. The highest 24-bit value falls
            // short of 1 by only 1.2e-7, well within the tolerance, while a wrapped sample would
            // be off by nearly 2.
            worst = std::max (worst, std::abs (output.audio.getSample (ch, i) - std::clamp (louder, -1.0f, 1.0f)));
            over += std::abs (louder) > 1.0f ? 1 : 0;
            peak = std::max (peak, std::abs (louder));
        }
    EXPECT_LT (worst, 1.0e-5f) << "held at full scale, never wrapped round";
    // Makes sure that the signal really clipped, so the checks above and below are not met by a
    // quiet one.
    ASSERT_GT (over, 100);
    char peakText[16];
    // The peak before clipping, with its sign and one decimal: a peak of 2.5 reads +8.0.
    std::snprintf (peakText, sizeof (peakText), "%+.1f", 20.0 * std::log10 ((double) peak));
    EXPECT_NE (run.err.find (std::to_string (over) + " samples of '" + (folder / "out.wav").string()
                             + "' went past full scale and were clipped (peak " + peakText + " dBFS); use --float or a lower --output"),
               std::string::npos)
        << run.err;

    // The same gain into a float file, which can hold values beyond 1, so nothing is clipped and
    // no warning is due.
    const auto floatRun = runRenderer ({ (folder / "in.wav").string(), "-o", (folder / "float.wav").string(), "--mix", "0",
                                         "--output", "12", "--align", "--float", "--no-picture" });
    ASSERT_EQ (floatRun.exitCode, 0) << floatRun.err;
    EXPECT_EQ (floatRun.err, "");
    // A clipped file could not exceed 1, so a peak above 2 shows that the excess was kept.
    EXPECT_GT (readAudio (folder / "float.wav").audio.getMagnitude (0, input.audio.getNumSamples()), 2.0f);
}
} // namespace

namespace
{
class RenderFactoryPreset : public ::testing::TestWithParam<plumora::presets::FactoryPreset>
{};

// The preset's name in a case of the user's, against the same four values typed out.
TEST_P (RenderFactoryPreset, RendersAsItsFourValuesTypedOut)
{
    const auto& preset = GetParam();
    const ScratchFolder folder;
    writeAudio (folder / "in.wav", testSignal (2, 9600, 48000.0), 48000.0, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    const auto name = juce::String (preset.name).toUpperCase().toStdString();
    const auto byName = runRenderer ({ (folder / "in.wav").string(), "--preset", name, "--float", "--no-picture", "-o", (folder / "named.wav").string() });
    ASSERT_EQ (byName.exitCode, 0) << byName.err;
    // The preset's values are taken by position: detune, warmth, mix, output. A different order in
    // the presets would set the wrong options here.
    const auto typed = runRenderer ({ (folder / "in.wav").string(), "--detune", juce::String (preset.values[0]).toStdString(),
                                      "--warmth", juce::String (preset.values[1]).toStdString(), "--mix", juce::String (preset.values[2]).toStdString(),
                                      "--output", juce::String (preset.values[3]).toStdString(), "--float", "--no-picture", "-o", (folder / "typed.wav").string() });
    ASSERT_EQ (typed.exitCode, 0) << typed.err;

    const auto named = readAudio (folder / "named.wav"), dialled = readAudio (folder / "typed.wav");
    // Checked first because the loop below reads both files up to the length of the first.
    ASSERT_EQ (named.audio.getNumSamples(), dialled.audio.getNumSamples());
    float difference = 0.0f;
    for (int ch = 0; ch < named.audio.getNumChannels(); ++ch)
        for (int i = 0; i < named.audio.getNumSamples(); ++i)
            difference = std::max (difference, std::abs (named.audio.getSample (ch, i) - dialled.audio.getSample (ch, i)));
    // Exact equality, with no tolerance: the same values must give the same samples, so two
    // renders of one input may not differ at all.
    EXPECT_EQ (difference, 0.0f);
    // What the module reported back for its four values.
    const auto renderedWith = [] (const std::string& out) {
        const auto at = out.find ("rendered with");
        // Takes the rest of that line only, leaving out other output such as the file names, which
        // differ between the runs. Without a line end it takes everything that remains.
        return at == std::string::npos ? std::string() : out.substr (at, out.find ('\n', at) - at);
    };
    // Two runs that both lacked the line would compare equal, so it must be present first.
    EXPECT_NE (renderedWith (byName.out), "");
    EXPECT_EQ (renderedWith (byName.out), renderedWith (typed.out));
}

INSTANTIATE_TEST_SUITE_P (Factory, RenderFactoryPreset, ::testing::ValuesIn (plumora::presets::factoryPresets), [] (const auto& testInfo) {
    std::string n = testInfo.param.slug;
    // Hyphens are not allowed in a GoogleTest name, so a slug such as a-b becomes ab.
    std::erase (n, '-');
    return n;
});
} // namespace
