// The built plumora-render refusing bad invocations the way a user meets them: one line
// on stderr, a distinct exit code, and nothing written, changed or left behind.
#include "RenderTool.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

namespace
{
namespace fs = std::filesystem;
using namespace plumora::test;

// Exit codes the tool must answer with, one for each kind of refusal. They are spelled out as
// numbers, so a renumbering in the tool fails the table instead of passing along with it.
constexpr int usageError = 2;
constexpr int inputError = 3;
constexpr int outputError = 4;
constexpr int pluginError = 5;

// One row of the table below: a command line, and how it must be refused.
struct BadRun
{
    // Becomes the last part of the test's name, so it must be unique and hold only letters, digits
    // and underscores, or GoogleTest rejects the suite.
    const char* name;
    std::vector<std::string> args; // "@" at the start of an argument stands for the scratch folder
    int exitCode;
    // Looked for anywhere in stderr, so a row quotes only the telling part of the message.
    const char* says;
};

// Failures name the case rather than dumping its bytes.
void PrintTo (const BadRun& c, std::ostream* os)
{
    *os << c.name;
}

// The first `bytes` of a file, as a download or a copy cut off half-way leaves it.
void cutShort (const fs::path& from, const fs::path& to, size_t bytes)
{
    // gcount() holds what was really read, so a source shorter than `bytes` is copied whole and
    // not padded with zeros. Both streams are binary, as the counts are bytes of the file.
    std::ifstream in (from, std::ios::binary);
    std::string head (bytes, '\0');
    in.read (head.data(), (std::streamsize) bytes);
    std::ofstream (to, std::ios::binary).write (head.data(), in.gcount());
}

// Every 97th byte after the first kilobyte flipped, as a bad disk or transfer leaves it.
void damage (const fs::path& from, const fs::path& to)
{
    // The first kilobyte stays intact, so the file still opens as what it claims to be. Offsets
    // 1024, 1121, 1218 and so on change, and XOR with a non-zero value is certain to alter each
    // byte it touches. A file of 1024 bytes or fewer comes out unchanged.
    std::stringstream bytes;
    bytes << std::ifstream (from, std::ios::binary).rdbuf();
    auto text = bytes.str();
    for (size_t i = 1024; i < text.size(); i += 97)
        text[i] = (char) (text[i] ^ 0x55);
    std::ofstream (to, std::ios::binary) << text;
}

// Maps each entry of the folder to what it holds, so that comparing two maps shows a file added,
// removed or altered. A folder is recorded by a marker alone; its contents are not looked into.
std::map<std::string, std::string> snapshot (const ScratchFolder& folder)
{
    std::map<std::string, std::string> contents;
    for (const auto& name : folder.entries())
    {
        const auto path = folder / name;
        // Links are asked about first because is_regular_file follows them: link.wav would be
        // recorded as the bytes of good.wav, and a render that replaced the link with an equal
        // file would go unseen.
        if (fs::is_symlink (path))
            contents[name] = "-> " + fs::read_symlink (path).string();
        else if (fs::is_regular_file (path))
        {
            std::stringstream bytes;
            bytes << std::ifstream (path).rdbuf();
            contents[name] = bytes.str();
        }
        else
            contents[name] = "(folder)";
    }
    return contents;
}

// GoogleTest builds a new fixture for each row, so each run gets its own folder holding the full
// set of inputs, and no row depends on what another did.
class RenderCommandLine : public ::testing::TestWithParam<BadRun>
{
protected:
    void SetUp() override
    {
        const auto rate = 48000.0;
        // The sound input: 0.1 s of stereo. Rows about options, outputs and plug-ins use it so
        // that the input cannot be the reason for the refusal.
        writeAudio (folder / "good.wav", testSignal (2, 4800, rate), rate, SF_FORMAT_WAV | SF_FORMAT_PCM_24);
        writeAudio (folder / "three.wav", testSignal (3, 4800, rate), rate, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
        // A proper header with no frames after it. It is refused as holding no audio, while
        // zero.wav, without a single byte, is refused as an empty file.
        writeAudio (folder / "empty.wav", juce::AudioBuffer<float> (2, 0), rate, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
        writeAudio (folder / "long.wav", testSignal (2, 48000, rate), rate, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
        // The whole file has 48000 frames x 2 channels x 2 bytes = 192000 bytes of audio, so 20000
        // bytes keep the header and about a tenth of what it promises.
        cutShort (folder / "long.wav", folder / "cut.wav", 20000);
        writeAudio (folder / "long.flac", testSignal (2, 48000, rate), rate, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
        cutShort (folder / "long.flac", folder / "cut.flac", 20000);
        std::ofstream (folder / "zero.wav");
        std::ofstream (folder / "notes.wav") << "these are words, not samples\n";
        // Named as the output of the run whose plug-in is missing. Its text is compared
        // afterwards, so opening the output for writing too early would show.
        std::ofstream (folder / "earlier.wav") << "an earlier render that must survive a failed one";
        fs::create_symlink (folder / "good.wav", folder / "link.wav");
        fs::create_directory (folder / "sub");
        // An empty folder with a plug-in's ending: the path exists, so the refusal has to come
        // from loading it, unlike none.vst3, which is not there at all.
        fs::create_directory (folder / "fake.vst3");
        std::ofstream (folder / "held.wav") << "an earlier render that a failing picture must not cost";
        // The picture of held.wav goes to held.png, and a folder is in its place. The file put
        // inside keeps a plain remove from clearing it away, and the text in held.wav shows
        // whether the audio was replaced before the picture failed.
        fs::create_directory (folder / "held.png");
        std::ofstream (folder / "held.png" / "inside") << "a folder where the picture would go";
        writeAudio (folder / "rate44k.wav", testSignal (2, 4410, 44100.0), 44100.0, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
        // 48000 frames x 2 channels x 3 bytes = 288000 bytes, the number the TruncatedAiff row
        // expects in the message. Changing the length, channels or depth here means changing that
        // text too.
        writeAudio (folder / "long.aiff", testSignal (2, 48000, rate), rate, SF_FORMAT_AIFF | SF_FORMAT_PCM_24);
        cutShort (folder / "long.aiff", folder / "cut.aiff", 30000);
        // 7999 Hz and 768001 Hz lie one hertz outside the range: 8000 and 768000 Hz themselves
        // must render.
        writeAudio (folder / "slow.wav", testSignal (1, 800, 7999.0), 7999.0, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
        writeAudio (folder / "fast.wav", testSignal (1, 8000, 768001.0), 768001.0, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
        // The infinity is negative, so a check that looks only for large positive values would
        // miss it.
        for (const auto& [name, bad] : { std::pair { "nan.wav", std::nanf ("") }, std::pair { "inf.wav", -HUGE_VALF } })
        {
            auto damaged = testSignal (2, 9600, rate);
            // Frame 7200 at 48000 Hz is 0.150 s, as the messages quote. The bad value sits in the
            // second channel, so looking at the first alone is not enough.
            damaged.setSample (1, 7200, bad);
            writeAudio (folder / name, damaged, rate, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
        }
        auto huge = testSignal (2, 9600, rate);
        // 3.0e38 is below the largest float, about 3.4e38, so the input is accepted. The row's
        // `--output 12` multiplies by about 3.98, giving some 1.2e39, which overflows to infinity;
        // hence a plug-in error and not an input error.
        huge.setSample (0, 4800, 3.0e38f); // finite, but past anything a float holds once amplified
        writeAudio (folder / "huge.wav", huge, rate, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
        {
            // A double file holding a finite sample no float can hold.
            SF_INFO info { 0, (int) rate, 1, SF_FORMAT_WAV | SF_FORMAT_DOUBLE, 0, 0 };
            // Written through libsndfile directly, because a float buffer could not carry 1.0e300
            // to the file.
            auto* vast = sf_open ((folder / "vast.wav").c_str(), SFM_WRITE, &info);
            std::vector<double> samples (9600, 0.0);
            samples[7200] = 1.0e300;
            // The count is in frames; with one channel that equals the number of samples. The
            // large value is again at frame 7200, or 0.150 s.
            sf_writef_double (vast, samples.data(), (sf_count_t) samples.size());
            // Closing completes the header, so it has to happen before the renderer reads the
            // file.
            sf_close (vast);
        }
        auto loud = testSignal (2, 9600, rate);
        loud.applyGain (1.0e5f); // +100 dBFS: a lossy codec would write silence
        // Stored as float because an integer format would clip the samples to full scale. The rows
        // using it pass `--mix 0`, so the level reaches the encoder from the input itself.
        writeAudio (folder / "loud.wav", loud, rate, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
        writeAudio (folder / "long.mp3", testSignal (2, 96000, rate), rate, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III);
        // Two seconds of MP3 whose start is untouched: decoding begins well and fails further on,
        // which the expected message reports as a place in the audio.
        damage (folder / "long.mp3", folder / "damaged.mp3");
        cutShort (folder / "long.mp3", folder / "head.mp3", 600);
        // A hex escape takes in all the hex digits that follow it, so the space after the second
        // escape must stay: a letter from a to f there would become part of the byte.
        std::ofstream (folder / "junk.mp3") << "\x13\x37 these bytes are no MPEG audio \xde\xad\xbe\xef";
        // The highest rate accepted as input, yet one Ogg Vorbis is refused for, so this row fails
        // on the output and not on the input.
        writeAudio (folder / "rate768k.wav", testSignal (2, 7680, 768000.0), 768000.0, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    }

    // The rows are made before a fixture or its folder exists, so paths are completed here:
    // "@/good.wav" becomes the folder's path plus "/good.wav". Only a leading "@" counts, and the
    // empty check comes first because front() on an empty string is undefined.
    std::vector<std::string> arguments() const
    {
        auto args = GetParam().args;
        for (auto& arg : args)
            if (! arg.empty() && arg.front() == '@')
                arg = folder.path.string() + arg.substr (1);
        return args;
    }

    ScratchFolder folder;
};

// Runs one row. The first snapshot comes after SetUp and before the renderer, so whatever differs
// at the end is the renderer's doing.
TEST_P (RenderCommandLine, FailsWithOneLineAndTouchesNothing)
{
    const auto before = snapshot (folder);
    const auto run = runRenderer (arguments());

    EXPECT_EQ (run.exitCode, GetParam().exitCode);
    EXPECT_NE (run.err.find (GetParam().says), std::string::npos) << run.err;
    // rfind with position 0 can match only at the start, so this asks whether the text begins with
    // the tool's name.
    EXPECT_EQ (run.err.rfind ("plumora-render: ", 0), 0u) << run.err;
    // Must stop the test here: for empty text, size() - 1 wraps round to npos, which is also what
    // find returns, and the next check would pass on no output at all.
    ASSERT_FALSE (run.err.empty());
    // The first newline has to be the last character, which rules out both a second line and a
    // line left unended.
    EXPECT_EQ (run.err.find ('\n'), run.err.size() - 1) << "one line: " << run.err;
    EXPECT_EQ (run.out, "");
    EXPECT_EQ (snapshot (folder), before) << "a failed run must not write, change or leave files";
}

// Each row aims at one cause. The 4200 slashes would still lead to good.wav if length did not
// matter, so only the length can be refused. The path with dots needs "sub" to exist. The /proc
// path lies outside the folder, where no file can be created even by root. Options that contradict
// each other or the output's format are usage errors, while a sample rate the format cannot hold
// is an output error, as it depends on the input.
INSTANTIATE_TEST_SUITE_P (Table, RenderCommandLine, ::testing::Values (BadRun { "UnknownParameter", { "--depth", "3", "@/good.wav" }, usageError, "unknown option or parameter ID '--depth'" }, BadRun { "ValueOutOfRange", { "@/good.wav", "--output", "-30" }, usageError, "output takes -24 to 12 dB" }, BadRun { "DetuneNotAStep", { "@/good.wav", "--detune", "9" }, usageError, "detune takes a whole step from 1 to 5" }, BadRun { "BadBlockSize", { "@/good.wav", "--block", "0" }, usageError, "bad block size '0'" }, BadRun { "MissingInput", { "@/missing.wav" }, inputError, "no such file" }, BadRun { "InputIsAFolder", { "@/sub", "-o", "@/out.wav" }, inputError, "it is a folder" }, BadRun { "InputIsNotAudio", { "@/notes.wav", "-o", "@/out.wav" }, inputError, "cannot read the input" }, BadRun { "InputPathTooLongForTheSystem", { "@/" + std::string (4200, '/') + "good.wav", "-o", "@/out.wav" }, inputError, "good.wav': File name too long" }, BadRun { "JunkNamedMp3", { "@/junk.mp3", "-o", "@/out.wav" }, inputError, "junk.mp3': it is not audio that can be read" }, BadRun { "Mp3HeadAlone", { "@/head.mp3", "-o", "@/out.wav" }, inputError, "head.mp3': it is not audio that can be read" }, BadRun { "ZeroBytes", { "@/zero.wav", "-o", "@/out.wav" }, inputError, "the file is empty" }, BadRun { "TruncatedWav", { "@/cut.wav", "-o", "@/out.wav" }, inputError, "it is cut short" }, BadRun { "TruncatedFlac", { "@/cut.flac", "-o", "@/out.wav" }, inputError, "cannot read the input" }, BadRun { "TruncatedAiff", { "@/cut.aiff", "-o", "@/out.wav" }, inputError, "it is cut short: its header promises 288000 bytes of audio" }, BadRun { "NaNInFloatInput", { "@/nan.wav", "-o", "@/out.wav" }, inputError, "it is damaged: it holds a NaN instead of a sample at 0.150 s (frame 7200)" }, BadRun { "InfinityInFloatInput", { "@/inf.wav", "-o", "@/out.wav", "--float" }, inputError, "it holds an infinite value instead of a sample at 0.150 s" }, BadRun { "DoubleTooLargeForAFloat", { "@/vast.wav", "-o", "@/out.wav" }, inputError, "it holds a sample too large for a float (1e+300) at 0.150 s (frame 7200)" }, BadRun { "DamagedMp3", { "@/damaged.mp3", "-o", "@/out.wav" }, inputError, "its MPEG audio stops being decodable at" }, BadRun { "RateBelowTheLowest", { "@/slow.wav", "-o", "@/out.wav" }, inputError, "has an unsupported sample rate of 7999 Hz" }, BadRun { "RateAboveTheHighest", { "@/fast.wav", "-o", "@/out.wav" }, inputError, "has an unsupported sample rate of 768001 Hz" }, BadRun { "OpusPastWhatItKeeps", { "@/loud.wav", "-o", "@/out.opus", "--mix", "0" }, pluginError, "the render peaks at +" }, BadRun { "VorbisPastWhatItKeeps", { "@/loud.wav", "-o", "@/out.ogg", "--mix", "0" }, pluginError, "past the +40 dBFS that Ogg Vorbis keeps" }, BadRun { "RenderGoesNonFinite", { "@/huge.wav", "-o", "@/out.wav", "--float", "--output", "12", "--mix", "0" }, pluginError, "the module's output holds an infinite value at " }, BadRun { "TooManyChannels", { "@/three.wav", "-o", "@/out.wav" }, inputError, "has 3 channels" }, BadRun { "EmptyInput", { "@/empty.wav", "-o", "@/out.wav" }, inputError, "holds no audio" }, BadRun { "OutputIsTheInput", { "@/good.wav", "-o", "@/good.wav" }, outputError, "is the input" }, BadRun { "OutputIsTheInputViaSymlink", { "@/good.wav", "-o", "@/link.wav" }, outputError, "is the input" }, BadRun { "OutputIsTheInputViaDots", { "@/good.wav", "-o", "@/sub/../good.wav" }, outputError, "is the input" }, BadRun { "OutputFolderMissing", { "@/good.wav", "-o", "@/nowhere/out.wav" }, outputError, "does not exist" }, BadRun { "OutputFolderIsAFile", { "@/good.wav", "-o", "@/good.wav/out.wav" }, outputError, "is not a folder" }, BadRun { "OutputNotWritable", { "@/good.wav", "-o", "/proc/plumora-render-test.wav" }, outputError, "cannot write the output '/proc/plumora-render-test.wav'" }, BadRun { "OutputInAFormatNotWritten", { "@/good.wav", "-o", "@/out.mp3" }, outputError, "the renderer does not write .mp3 files" }, BadRun { "OutputWithoutAnEnding", { "@/good.wav", "-o", "@/out" }, outputError, "its name has no ending" }, BadRun { "FlacCannotHoldFloat", { "@/good.wav", "-o", "@/out.flac", "--bits", "32f" }, usageError, "FLAC cannot hold float samples" }, BadRun { "FlacCannotHoldFloatAsked", { "@/good.wav", "-o", "@/out.flac", "--float" }, usageError, "FLAC cannot hold float samples" }, BadRun { "LossyWithBits", { "@/good.wav", "-o", "@/out.ogg", "--bits", "16" }, usageError, "Ogg Vorbis is lossy and has no bit depth to set" }, BadRun { "OpusWithFloat", { "@/good.wav", "-o", "@/out.opus", "--float" }, usageError, "Ogg Opus is lossy" }, BadRun { "BitsNotADepth", { "@/good.wav", "-o", "@/out.wav", "--bits", "20" }, usageError, "bad bit depth '20': --bits takes 16, 24 or 32f" }, BadRun { "FloatAndBits16", { "@/good.wav", "-o", "@/out.wav", "--bits", "16", "--float" }, usageError, "it cannot go with --bits 16" }, BadRun { "FormatForOneOutput", { "@/good.wav", "-o", "@/out.wav", "--format", "flac" }, usageError, "--format is for outputs named after their inputs" }, BadRun { "BatchFormatUnknown", { "@/good.wav", "--out-dir", "@/rendered", "--format", "mp3" }, usageError, "bad format 'mp3'" }, BadRun { "DefaultOutputFormatUnknown", { "@/good.wav", "--format", "mp3" }, usageError, "bad format 'mp3': --format takes wav, flac, aiff, caf, ogg or opus" }, BadRun { "OpusAtARateItCannotHold", { "@/rate44k.wav", "-o", "@/out.opus" }, outputError, "Opus holds only 8, 12, 16, 24 and 48 kHz, not 44100 Hz" }, BadRun { "VorbisAtARateOnlyWavAndCafHold", { "@/rate768k.wav", "-o", "@/out.ogg" }, outputError, "not 768000 Hz; write .wav or .caf" }, BadRun { "PictureIsAFolder", { "@/good.wav", "-o", "@/held.wav" }, outputError, "held.png': it is a folder" }, BadRun { "NoPluginThere", { "@/good.wav", "-o", "@/earlier.wav", "--plugin", "@/none.vst3" }, pluginError, "no plug-in at" }, BadRun { "NotAPlugin", { "@/good.wav", "-o", "@/out.wav", "--plugin", "@/fake.vst3" }, pluginError, "cannot load the plug-in" }),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

// Help that was asked for is a success, so it goes to stdout and stderr stays empty, the reverse
// of a refusal.
TEST (RenderCommandLineHelp, PrintsUsageAndSucceeds)
{
    const auto run = runRenderer ({ "--help" });
    EXPECT_EQ (run.exitCode, 0);
    EXPECT_NE (run.out.find ("usage: plumora-render"), std::string::npos) << run.out;
    EXPECT_NE (run.out.find ("--align"), std::string::npos);
    // Matched letter for letter: rewording these parts of the usage text means changing them here.
    for (const auto* option : { "--format EXT", "--bits 16|24|32f", ".flac, .aiff (.aif), .caf, .ogg (Vorbis) or .opus" })
        EXPECT_NE (run.out.find (option), std::string::npos) << option;
    EXPECT_EQ (run.err, "");
}
} // namespace
