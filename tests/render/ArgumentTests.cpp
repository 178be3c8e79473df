// The command line as the renderer reads it: what it accepts, and what it refuses with
// which exit code and which words.
#include "Options.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace
{
using namespace plumora::render;

// Passed as the second argument of each parse call, so a result without --plugin has to carry this
// exact path, and one with --plugin has to carry another.
const std::filesystem::path builtPlugin { "/build/Plumora.vst3" };

// The list holds no program name: its first element is already the first argument. Taking a vector
// lets the tests write the command line as a brace list, and an empty list is a valid one.
ParseResult parse (std::vector<std::string> args)
{
    return parseArguments (args, builtPlugin);
}

// Searches the parameters set by the command line and gives NaN when the id is not among them. NaN
// equals nothing, so EXPECT_FLOAT_EQ fails on a missing parameter, where a fallback of 0 would
// pass for "--warmth 0".
float valueOf (const Options& options, std::string_view id)
{
    for (const auto& setting : options.parameters)
        if (setting.definition->id == id)
            return setting.plain;
    return std::nanf ("");
}

TEST (RenderArguments, NothingGivenRendersTheDemoWithTheBuiltModuleAndItsDefaults)
{
    const auto result = parse ({});
    // ASSERT rather than EXPECT: the next line dereferences the optional, so the test has to stop
    // here when the parse was refused.
    ASSERT_TRUE (result.options.has_value()) << result.error;
    const auto& o = *result.options;
    EXPECT_TRUE (o.inputs.empty());
    EXPECT_FALSE (o.outDir.has_value());
    // Zero can only mean that no count was given, since "-j 0" typed by hand is refused in the
    // error table below.
    EXPECT_EQ (o.jobs, 0) << "one per core";
    EXPECT_EQ (o.output, "plumora-demo.wav");
    EXPECT_EQ (o.plugin, builtPlugin);
    // The list holds only what the arguments set. Defaults are not copied into it, so valueOf
    // would give NaN for all four ids here.
    EXPECT_TRUE (o.parameters.empty());
    EXPECT_EQ (o.blockSize, 512);
    EXPECT_FALSE (o.align);
    EXPECT_FALSE (o.floatOutput);
    EXPECT_TRUE (o.picture);
}

TEST (RenderArguments, ReadsEveryOptionInEitherSpelling)
{
    // The "-3" follows a parameter and is read as its value, not as an option. "--output" is that
    // parameter, in dB, while "-o" names the file, so o.output and valueOf (o, "output") are
    // different things.
    const auto result = parse ({ "--detune", "3", "--warmth=40", "--mix", "50", "--output", "-3", "in/take.flac",
                                 "--block=64", "--align", "--float", "--no-picture", "-o", "out.wav", "--plugin", "/p/P.vst3" });
    ASSERT_TRUE (result.options.has_value()) << result.error;
    const auto& o = *result.options;
    EXPECT_EQ (o.inputs, (std::vector<std::filesystem::path> { "in/take.flac" }));
    EXPECT_EQ (o.output, "out.wav");
    EXPECT_EQ (o.plugin, "/p/P.vst3");
    EXPECT_FLOAT_EQ (valueOf (o, "detune"), 3.0f);
    EXPECT_FLOAT_EQ (valueOf (o, "warmth"), 40.0f);
    EXPECT_FLOAT_EQ (valueOf (o, "mix"), 50.0f);
    EXPECT_FLOAT_EQ (valueOf (o, "output"), -3.0f);
    EXPECT_EQ (o.blockSize, 64);
    EXPECT_TRUE (o.align);
    EXPECT_TRUE (o.floatOutput);
    EXPECT_FALSE (o.picture);
}

TEST (RenderArguments, ABatchTakesSeveralInputsAFolderAndAJobCount)
{
    const auto result = parse ({ "a.wav", "takes", "--out-dir", "out", "-j", "3", "b.flac" });
    ASSERT_TRUE (result.options.has_value()) << result.error;
    // Inputs keep their order on the command line even with options between them. A folder stays
    // one entry under its own name, because nothing is looked up on disk at this stage.
    EXPECT_EQ (result.options->inputs, (std::vector<std::filesystem::path> { "a.wav", "takes", "b.flac" }));
    EXPECT_EQ (result.options->outDir, std::filesystem::path ("out"));
    EXPECT_EQ (result.options->jobs, 3);
    EXPECT_EQ (parse ({ "a.wav", "--jobs=16" }).options->jobs, 16);
    // The result is a bare file name: the folder and the extension are dropped, then "-plumora"
    // and the default "wav" are added, so it can be joined to any output folder.
    EXPECT_EQ (outputNameFor ("/in/take 2.flac"), std::filesystem::path ("take 2-plumora.wav"));
}

TEST (RenderArguments, OutputDefaultsToANameBesideTheInput)
{
    const auto result = parse ({ "/music/take 1.aiff" });
    ASSERT_TRUE (result.options.has_value()) << result.error;
    // With one input and no --out-dir the input's folder is kept, unlike in outputNameFor, which
    // returns the name alone.
    EXPECT_EQ (result.options->output, std::filesystem::path ("/music/take 1-plumora.wav"));
    EXPECT_EQ (picturePathFor (result.options->output), std::filesystem::path ("/music/take 1-plumora.png"));
}

TEST (RenderArguments, DoubleDashEndsTheOptions)
{
    // After "--" a name that starts with '-' is an input, not an option to refuse.
    const auto result = parse ({ "--mix", "40", "--", "-take.wav", "--mix", "-" });
    ASSERT_TRUE (result.options.has_value()) << result.error;
    // The second "--mix" is an input although the same word before "--" was an option, and a lone
    // "-" is taken as a name too.
    EXPECT_EQ (result.options->inputs, (std::vector<std::filesystem::path> { "-take.wav", "--mix", "-" }));
    EXPECT_FLOAT_EQ (valueOf (*result.options, "mix"), 40.0f);
    // Here "-o" and "x.wav" are two inputs. outputGiven has to stay false, as it tells a file
    // asked for with -o from a name the parser derived.
    EXPECT_FALSE (parse ({ "--", "-o", "x.wav" }).options->outputGiven);
}

TEST (RenderArguments, FormatAndBitsNameTheOutputsContainerAndDepth)
{
    // The format is normalised before it is stored: the leading dot goes and the letters become
    // lower case, so ".FLAC" ends up as "flac" and can serve directly as an extension.
    const auto batch = parse ({ "a.wav", "b.aiff", "--out-dir", "out", "--format", ".FLAC", "--bits", "16" });
    ASSERT_TRUE (batch.options.has_value()) << batch.error;
    EXPECT_EQ (batch.options->format, "flac");
    EXPECT_EQ (batch.options->bits, BitDepth::pcm16);
    EXPECT_FALSE (batch.options->floatOutput);
    EXPECT_EQ (outputNameFor ("/in/take.aiff", batch.options->format), std::filesystem::path ("take-plumora.flac"));

    // Without an output folder the format still decides the extension: "/in/take.wav" becomes
    // "/in/take-plumora.aiff", beside the input.
    const auto single = parse ({ "/in/take.wav", "--format=aiff", "--bits=32f" });
    ASSERT_TRUE (single.options.has_value()) << single.error;
    EXPECT_EQ (single.options->output, std::filesystem::path ("/in/take-plumora.aiff"));
    EXPECT_TRUE (single.options->floatOutput) << "--bits 32f is --float";

    const auto plain = parse ({ "take.wav", "--float" });
    EXPECT_EQ (plain.options->format, "wav");
    // --float sets only floatOutput and leaves bits empty, whereas --bits 32f sets both. Code that
    // needs to know about float output should therefore look at floatOutput.
    EXPECT_FALSE (plain.options->bits.has_value());
    // --float does not go with a smaller depth, as the error table shows for 16. This line passes
    // because the clash is judged on the final depth, 32f, and not on the 24 met before it.
    EXPECT_EQ (parse ({ "--bits", "24", "--float", "--bits", "32f" }).options->bits, BitDepth::float32) << "the last --bits counts";
}

// One accepted command line and the single parameter value it has to produce.
struct EdgeValue
{
    std::vector<std::string> args;
    const char* id;
    // In the parameter's own unit, not scaled to 0..1: "--warmth 7.26" gives 7.26.
    float plain;
};

// Adds nothing to the fixture; it exists so that the TEST_P body runs once for each row of the
// table.
class RenderArgumentEdges : public ::testing::TestWithParam<EdgeValue>
{};

TEST_P (RenderArgumentEdges, RangeEndsAndSignedValuesAreAccepted)
{
    const auto result = parse (GetParam().args);
    ASSERT_TRUE (result.options.has_value()) << result.error;
    EXPECT_FLOAT_EQ (valueOf (*result.options, GetParam().id), GetParam().plain);
}

// Both ends of a range are inclusive, as with detune's 1 and 5 or output's -24 and +12. The signed
// rows matter most: "-24" as a separate word has to be read as a number although it starts with a
// dash, and a leading plus is allowed. Warmth's 7.26 shows that values need not be whole, which
// only detune demands.
INSTANTIATE_TEST_SUITE_P (Table, RenderArgumentEdges, ::testing::Values (EdgeValue { { "--detune", "1" }, "detune", 1.0f }, EdgeValue { { "--detune", "5" }, "detune", 5.0f }, EdgeValue { { "--output", "-24" }, "output", -24.0f }, EdgeValue { { "--output", "+12" }, "output", 12.0f }, EdgeValue { { "--output=-0.5" }, "output", -0.5f }, EdgeValue { { "--warmth", "0" }, "warmth", 0.0f }, EdgeValue { { "--mix", "100" }, "mix", 100.0f }, EdgeValue { { "--warmth", "7.26" }, "warmth", 7.26f }));

// One refused command line, with the exit code and the words it has to produce.
struct BadInvocation
{
    std::vector<std::string> args;
    ExitCode code;
    // Matched as a part of the message, so a row may quote just the words it is about. Changing
    // the wording in the parser means changing the rows that quote it.
    const char* says;
};

class RenderArgumentErrors : public ::testing::TestWithParam<BadInvocation>
{};

TEST_P (RenderArgumentErrors, AreRefusedWithTheReason)
{
    const auto result = parse (GetParam().args);
    EXPECT_FALSE (result.options.has_value());
    EXPECT_EQ (result.code, GetParam().code);
    EXPECT_NE (result.error.find (GetParam().says), std::string::npos) << result.error;
    // The parser returns the message without a line end, since callers put it on a line of their
    // own.
    EXPECT_EQ (result.error.find ('\n'), std::string::npos) << "one line: " << result.error;
}

// Two refusals are told apart: "6" for detune is a number outside the range, while "2.5", "50%",
// "nan" and "inf" are bad values. NaN needs that early refusal, because it compares false with
// both ends of a range. Option names are case-sensitive, so "--Detune" is unknown. A value may
// look like a negative number, as in "--mix -1", but another option is not taken as one: "--bits
// --no-picture" reports a missing value. A parameter may be given once only, whereas --bits and
// --preset may be repeated.
INSTANTIATE_TEST_SUITE_P (Table, RenderArgumentErrors, ::testing::Values (BadInvocation { { "--depth", "3" }, ExitCode::usage, "unknown option or parameter ID '--depth' (parameters: --detune, --warmth, --mix, --output)" }, BadInvocation { { "--Detune", "3" }, ExitCode::usage, "unknown option or parameter ID '--Detune'" }, BadInvocation { { "-x" }, ExitCode::usage, "unknown option '-x'" }, BadInvocation { { "--detune", "6" }, ExitCode::usage, "--detune 6 is out of range: detune takes a whole step from 1 to 5" }, BadInvocation { { "--detune", "0" }, ExitCode::usage, "detune takes a whole step from 1 to 5" }, BadInvocation { { "--detune", "2.5" }, ExitCode::usage, "bad value '2.5' for --detune: detune takes a whole step from 1 to 5" }, BadInvocation { { "--warmth", "100.1" }, ExitCode::usage, "--warmth 100.1 is out of range: warmth takes 0 to 100 %" }, BadInvocation { { "--mix", "-1" }, ExitCode::usage, "mix takes 0 to 100 %" }, BadInvocation { { "--output", "-30" }, ExitCode::usage, "--output -30 is out of range: output takes -24 to 12 dB" }, BadInvocation { { "--output", "12.5" }, ExitCode::usage, "output takes -24 to 12 dB" }, BadInvocation { { "--output", "loud" }, ExitCode::usage, "bad value 'loud' for --output" }, BadInvocation { { "--mix", "50%" }, ExitCode::usage, "bad value '50%' for --mix" }, BadInvocation { { "--mix", "nan" }, ExitCode::usage, "bad value 'nan' for --mix" }, BadInvocation { { "--warmth", "inf" }, ExitCode::usage, "bad value 'inf' for --warmth" }, BadInvocation { { "--mix" }, ExitCode::usage, "--mix needs a value (0 to 100 %)" }, BadInvocation { { "--mix", "10", "--mix", "20" }, ExitCode::usage, "--mix is given more than once" }, BadInvocation { { "--block", "0" }, ExitCode::usage, "bad block size '0': --block takes a whole number of samples from 1 to 65536" }, BadInvocation { { "--block", "-512" }, ExitCode::usage, "bad block size '-512'" }, BadInvocation { { "--block", "65537" }, ExitCode::usage, "bad block size '65537'" }, BadInvocation { { "--block", "12.5" }, ExitCode::usage, "bad block size '12.5'" }, BadInvocation { { "--block", "many" }, ExitCode::usage, "bad block size 'many'" }, BadInvocation { { "--block" }, ExitCode::usage, "--block needs a value" }, BadInvocation { { "-o" }, ExitCode::usage, "-o needs a value" }, BadInvocation { { "--out=" }, ExitCode::usage, "--out needs a value" }, BadInvocation { { "--align=yes" }, ExitCode::usage, "--align takes no value" }, BadInvocation { { "a.wav", "b.wav", "-o", "c.wav" }, ExitCode::usage, "-o names one output" }, BadInvocation { { "a.wav", "--out-dir", "d", "-o", "c.wav" }, ExitCode::usage, "-o names one output" }, BadInvocation { { "--out-dir", "d" }, ExitCode::usage, "--out-dir needs at least one input" }, BadInvocation { { "a.wav", "-j", "0" }, ExitCode::usage, "bad job count '0': -j takes a whole number from 1 to 1024" }, BadInvocation { { "a.wav", "--jobs", "two" }, ExitCode::usage, "bad job count 'two'" }, BadInvocation { { "a.wav", "-j" }, ExitCode::usage, "-j needs a value" }, BadInvocation { { "-j", "2" }, ExitCode::usage, "-j needs inputs" }, BadInvocation { { "--bits", "8" }, ExitCode::usage, "bad bit depth '8': --bits takes 16, 24 or 32f" }, BadInvocation { { "--bits", "32" }, ExitCode::usage, "bad bit depth '32'" }, BadInvocation { { "--bits" }, ExitCode::usage, "--bits needs a value" }, BadInvocation { { "--bits", "--no-picture" }, ExitCode::usage, "--bits needs a value" }, BadInvocation { { "a.wav", "-o", "--align" }, ExitCode::usage, "--out needs a value" }, BadInvocation { { "--float", "--bits", "16" }, ExitCode::usage, "--float asks for 32-bit float: it cannot go with --bits 16" }, BadInvocation { { "--format", "." }, ExitCode::usage, "bad format '.'" }, BadInvocation { { "a.wav", "-o", "b.flac", "--format", "flac" }, ExitCode::usage, "--format is for outputs named after their inputs" }, BadInvocation { { "--depth=3" }, ExitCode::usage, "unknown option or parameter ID '--depth'" }, BadInvocation { { "--", "" }, ExitCode::usage, "an input path is empty" }));
} // namespace

namespace
{
// --preset NAME: the table's values, any case, with explicit parameters winning.
struct PresetCase
{
    // Becomes part of the test's name, so it has to be unique in the table and made of letters and
    // digits only.
    const char* name;
    std::vector<std::string> args;
    std::array<float, 4> values; // detune, warmth, mix, output
};

// Take "--detune 2 --preset lo-fi warmth": the preset brings 3, 85, 100 and 2, the explicit detune
// replaces the 3, and the result is 2, 85, 100 and 2. The order of the two does not matter, so
// presets have to be applied beneath the explicit values and not simply as they are met.
const PresetCase presetCases[] = {
    { "AsListed", { "--preset", "Wide Rhythm Guitar" }, { 4.0f, 25.0f, 70.0f, 1.5f } },
    { "AnyCase", { "--preset=wIDE rhythm GUITAR" }, { 4.0f, 25.0f, 70.0f, 1.5f } },
    { "ExplicitValuesWinBefore", { "--detune", "2", "--preset", "lo-fi warmth" }, { 2.0f, 85.0f, 100.0f, 2.0f } },
    { "ExplicitValuesWinAfter", { "--preset", "Lo-Fi Warmth", "--output", "-6", "--mix=40" }, { 3.0f, 85.0f, 40.0f, -6.0f } },
    { "TheLastPresetCounts", { "--preset", "Warm Bus", "--preset", "Extreme Detune" }, { 5.0f, 30.0f, 100.0f, 2.0f } },
};

class RenderPresetArguments : public ::testing::TestWithParam<PresetCase>
{};

TEST_P (RenderPresetArguments, SetTheTablesValuesUnderTheOnesGiven)
{
    const auto result = parse (GetParam().args);
    ASSERT_TRUE (result.options.has_value()) << result.error;
    const auto& o = *result.options;
    // One entry for each parameter, even where an explicit value replaced the preset's. A second
    // entry for the same id would go unseen by valueOf, which returns the first match.
    EXPECT_EQ (o.parameters.size(), 4u);
    // In the order of PresetCase::values, as the loop pairs the two by index.
    const std::array<const char*, 4> ids { "detune", "warmth", "mix", "output" };
    for (size_t i = 0; i < ids.size(); ++i)
        EXPECT_FLOAT_EQ (valueOf (o, ids[i]), GetParam().values[i]) << ids[i];
}

// Names each test after its row instead of its index, so a failure reads AsListed or AnyCase.
INSTANTIATE_TEST_SUITE_P (Table, RenderPresetArguments, ::testing::ValuesIn (presetCases), [] (const auto& testInfo) { return std::string (testInfo.param.name); });

// A plain TEST may share the name of the parameterised fixture, because the table's tests are
// registered under the prefix "Table/".
TEST (RenderPresetArguments, AnUnknownNameIsRefusedOnOneLineThatListsTheNames)
{
    // "Warm Buss" is one letter off a real name and is still refused: only case is forgiven. An
    // empty name is answered with the list as well.
    for (const auto& args : { std::vector<std::string> { "--preset", "Warm Buss" }, std::vector<std::string> { "--preset=" } })
    {
        const auto result = parse (args);
        EXPECT_FALSE (result.options.has_value());
        EXPECT_EQ (result.code, ExitCode::usage);
        EXPECT_EQ (result.error.find ('\n'), std::string::npos);
        for (const auto* name : { "Lead Vocal Double", "Warm Bus", "Gentle Bass Width" })
            EXPECT_NE (result.error.find (name), std::string::npos) << result.error;
    }
    // With no value at all only the exit code is checked, not the list of names.
    EXPECT_EQ (parse ({ "--preset" }).code, ExitCode::usage);
}

TEST (RenderPresetArguments, TheHelpNamesEveryPreset)
{
    const auto help = usageText ("");
    // These names are written out by hand, so a renamed preset has to be changed here too, and a
    // new one is not checked until it is added.
    for (const auto* name : { "Lead Vocal Double", "Backing Vocal Spread", "Wide Rhythm Guitar", "Synth Pad Thickener",
                              "Subtle Mono to Stereo", "Warm Bus", "Lo-Fi Warmth", "Extreme Detune", "Chorused Keys", "Gentle Bass Width" })
        EXPECT_NE (help.find (name), std::string::npos) << name;
}
} // namespace
