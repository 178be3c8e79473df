// The built plumora-render when the world around it misbehaves: a stop signal at any
// moment, a standard output nobody reads, a module that crashes as it loads, and names
// that hold control characters.
#include "RenderTool.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <fstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{
namespace fs = std::filesystem;
using namespace plumora::test;

constexpr double rate = 48000.0;
constexpr int outputError = 4;
constexpr int pluginError = 5;

bool has (const std::string& text, const std::string& part)
{
    return text.find (part) != std::string::npos;
}

// Counts line endings, so a last line without one is not counted; a result of 1 together with a
// matching message means one finished line.
size_t lineCount (const std::string& text)
{
    return (size_t) std::count (text.begin(), text.end(), '\n');
}

// The renderer's temporary files start with a dot, so this lists what a run left, in subfolders
// too. Full paths are returned because callers delete by them and compare them; their order is
// whatever the directory gives.
std::vector<std::string> hiddenIn (const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator (folder))
        if (entry.path().filename().string().front() == '.')
            names.push_back (entry.path().string());
    return names;
}

// Signals the same render at 40 moments and accepts two endings only: killed by that signal with
// nothing in place, or exit code 0 with both the audio and the picture written and announced.
TEST (RenderStopSignal, EndsEitherWithNoOutputOrAsASuccessNeverBetween)
{
    const ScratchFolder folder;
    writeAudio (folder / "take.wav", testSignal (2, (int) rate / 2, rate), rate, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    const std::vector<std::string> args { (folder / "take.wav").string(), "-o", (folder / "out.wav").string() };

    // How long a whole render takes here, so the signals can fall all along it, its last
    // milliseconds and its ending included.
    const auto began = std::chrono::steady_clock::now();
    // This run is both the measurement and the proof that the command succeeds undisturbed. Its
    // time includes starting the process, as the delays below do.
    ASSERT_EQ (runRenderer (args).exitCode, 0);
    const auto whole = std::chrono::duration_cast<std::chrono::microseconds> (std::chrono::steady_clock::now() - began);
    // Removed so that the first try cannot mistake these files for its own.
    fs::remove (folder / "out.wav");
    fs::remove (folder / "out.png");

    constexpr int tries = 40;
    int stopped = 0, finished = 0;
    for (int i = 0; i < tries; ++i)
    {
        const auto signalNumber = i % 2 == 0 ? SIGTERM : SIGINT;
        // Integer percentages of the whole time: try 0 signals at 20%, try 20 at 65% and try 39 at
        // 20 + 87 = 107%, so the last ones may come after the render has ended.
        const auto delay = whole * (20 + 90 * i / tries) / 100;
        const auto run = runRendererAndSignal (args, signalNumber, delay);
        // Either file alone counts as written, so a stop between placing the audio and placing the
        // picture is caught.
        const auto wrote = fs::exists (folder / "out.wav") || fs::exists (folder / "out.png");
        // Sorted by how the process ended and not by the delay, since the same delay can fall on
        // either side of the finish. A run that exits with an error code lands in the other branch
        // and fails there.
        if (run.signalNumber == signalNumber)
        {
            ++stopped;
            EXPECT_FALSE (wrote) << "stopped after " << delay.count() << " us, yet an output is in place";
            EXPECT_FALSE (has (run.out, "wrote ")) << "stopped, yet said it wrote: " << run.out;
        }
        else
        {
            ++finished;
            EXPECT_EQ (run.exitCode, 0) << run.err;
            EXPECT_TRUE (fs::exists (folder / "out.wav") && fs::exists (folder / "out.png")) << "signalled after " << delay.count() << " us";
            EXPECT_TRUE (has (run.out, "wrote ")) << run.out;
        }
        // Checked for both endings: neither a stopped nor a finished run may keep its temporary
        // files.
        const auto left = hiddenIn (folder.path);
        EXPECT_TRUE (left.empty()) << "a temporary file was left after " << delay.count() << " us: " << ::testing::PrintToString (left);
        // Cleared, so each try is judged on its own.
        for (const auto& name : left)
            fs::remove (name);
        fs::remove (folder / "out.wav");
        fs::remove (folder / "out.png");
    }
    // Printed and not asserted, as the split depends on the speed of the machine.
    std::cout << stopped << " runs stopped, " << finished << " finished\n";
}

// A stopped batch may leave some outputs finished. What must hold is that the files in place and
// the "wrote" lines agree, whether the signal came early, late or not in time.
TEST (RenderStopSignal, ABatchStoppedTellsEveryOutputItPlaced)
{
    const ScratchFolder folder;
    fs::create_directory (folder / "in");
    const std::vector<std::string> stems { "a", "b", "c", "d", "e", "f" };
    for (const auto& stem : stems)
        writeAudio (folder / "in" / (stem + ".wav"), testSignal (2, (int) rate / 2, rate), rate, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    // Two jobs at once, so a signal can find one output placed while another is still being
    // rendered. Pictures are off, leaving one file for each input.
    const std::vector<std::string> args { (folder / "in").string(), "--out-dir", (folder / "out").string(), "-j", "2", "--no-picture" };

    const auto began = std::chrono::steady_clock::now();
    ASSERT_EQ (runRenderer (args).exitCode, 0);
    const auto whole = std::chrono::duration_cast<std::chrono::microseconds> (std::chrono::steady_clock::now() - began);

    constexpr int tries = 20;
    for (int i = 0; i < tries; ++i)
    {
        // Outputs of the previous try would otherwise look like files this one placed without
        // saying so.
        fs::remove_all (folder / "out");
        // From 10% of the measured time at try 0 to 10 + 80 = 90% at try 19.
        const auto delay = whole * (10 + 85 * i / tries) / 100;
        const auto run = runRendererAndSignal (args, SIGTERM, delay);
        for (const auto& stem : stems)
        {
            const auto output = folder / "out" / (stem + "-plumora.wav");
            // An equality, so it fails both ways: for a file in place that was not announced and
            // for an announced file that is not there.
            EXPECT_EQ (fs::exists (output), has (run.out, "wrote " + output.string()))
                << "signalled after " << delay.count() << " us: " << stem << "\n"
                << run.out;
        }
        EXPECT_TRUE (hiddenIn (folder.path).empty()) << "signalled after " << delay.count() << " us";
    }
}

// Writing to a pipe nobody reads raises SIGPIPE, which by default kills the process. The renderer
// has to outlive it, complete the files and report the lost output through its exit code.
TEST (RenderClosedOutput, FinishesTheWorkAndSaysSoOnStderr)
{
    const ScratchFolder folder;
    fs::create_directory (folder / "in");
    for (const auto* name : { "a.wav", "b.wav", "c.wav", "d.wav" })
        writeAudio (folder / "in" / name, testSignal (2, 4800, rate), rate, SF_FORMAT_WAV | SF_FORMAT_PCM_16);

    const auto batch = runRendererIntoClosedPipe ({ (folder / "in").string(), "--out-dir", (folder / "out").string(), "-j", "2", "--no-picture" });
    EXPECT_EQ (batch.signalNumber, 0) << "killed by a signal";
    EXPECT_EQ (batch.exitCode, outputError) << batch.err;
    // Compared whole: the loss is told once, though four files were to be announced.
    EXPECT_EQ (batch.err, "plumora-render: cannot write to the standard output: Broken pipe (the files were written)\n");
    for (const auto* stem : { "a", "b", "c", "d" })
        EXPECT_TRUE (fs::exists (folder / "out" / (std::string (stem) + "-plumora.wav"))) << stem;

    // The same for a single render, which has a picture to finish as well.
    const auto single = runRendererIntoClosedPipe ({ (folder / "in" / "a.wav").string(), "-o", (folder / "one.wav").string() });
    EXPECT_EQ (single.exitCode, outputError) << single.err;
    EXPECT_TRUE (has (single.err, "cannot write to the standard output")) << single.err;
    EXPECT_TRUE (fs::exists (folder / "one.wav") && fs::exists (folder / "one.png"));
}

// On POSIX a newly opened file gets the lowest free descriptor. With 0, 1 or 2 closed at the
// start, an audio file could take that number, and text meant for the terminal would be written
// into it.
TEST (RenderClosedOutput, AStandardDescriptorClosedAtStartIsNotTakenByAnotherFile)
{
    const ScratchFolder folder;
    fs::create_directory (folder / "in");
    writeAudio (folder / "in" / "a.wav", testSignal (2, 4800, rate), rate, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    // A descriptor that was closed from the start gives another system error than a pipe without a
    // reader, hence the different wording.
    const std::string closedOut = "plumora-render: cannot write to the standard output: Bad file descriptor (the files were written)\n";
    struct Case
    {
        int descriptor;
        bool batch;
        int exitCode;
        std::string err;
    };
    // Only a closed stdout changes the exit code, because only then are the "wrote" lines lost.
    // With stderr closed there is nothing to capture, so the expected text is empty.
    for (const auto& c : { Case { STDIN_FILENO, false, 0, "" }, Case { STDOUT_FILENO, false, outputError, closedOut },
                           Case { STDOUT_FILENO, true, outputError, closedOut }, Case { STDERR_FILENO, false, 0, "" } })
    {
        // A batch adds "-plumora" to the input's name, while a single run uses the name it was
        // given.
        const auto output = c.batch ? folder / "out" / "a-plumora.wav" : folder / "one.wav";
        const auto run = runRendererWithClosed (c.batch ? std::vector<std::string> { (folder / "in").string(), "--out-dir", (folder / "out").string() }
                                                        : std::vector<std::string> { (folder / "in" / "a.wav").string(), "-o", output.string() },
                                                c.descriptor);
        const auto context = "fd " + std::to_string (c.descriptor) + (c.batch ? " (batch)" : "");
        EXPECT_EQ (run.exitCode, c.exitCode) << context << ": " << run.err;
        EXPECT_EQ (run.err, c.err) << context;
        // "wrote" must reach stdout whenever stdout is open, and cannot be captured when it is the
        // closed one.
        EXPECT_EQ (has (run.out, "wrote "), c.descriptor != STDOUT_FILENO) << context << ": " << run.out;
        EXPECT_TRUE (fs::exists (output)) << context;
        // The three single runs share one.wav, so without this a later case would pass on an
        // earlier case's file.
        fs::remove (output);
    }
}

// The probe crashes on loading, before a render begins. The renderer must turn that into its own
// plug-in error instead of dying from the same signal.
TEST (RenderBrokenModule, ACrashWhileLoadingIsSaidOnceAndLeavesNothing)
{
    const ScratchFolder folder;
    fs::create_directory (folder / "in");
    for (const auto* name : { "a.wav", "b.wav", "c.wav" })
        writeAudio (folder / "in" / name, testSignal (2, 4800, rate), rate, SF_FORMAT_WAV | SF_FORMAT_PCM_16);

    const auto single = runRenderer ({ (folder / "in" / "a.wav").string(), "-o", (folder / "one.wav").string(), "--plugin", PLUMORA_CRASHING_PROBE });
    EXPECT_EQ (single.exitCode, pluginError) << "a refusal, not the crash itself";
    // The probe's path is a string literal from the build, joined to its neighbours by the
    // compiler.
    EXPECT_EQ (single.err, "plumora-render: the plug-in '" PLUMORA_CRASHING_PROBE "' crashed while loading (Segmentation fault)\n");
    EXPECT_EQ (folder.entries(), (std::vector<std::string> { "in" })) << "a crash while loading leaves no file";

    // Three inputs and two jobs would each meet the same crash, so a single line on stderr shows
    // that the batch does not repeat it for each file.
    const auto batch = runRenderer ({ (folder / "in").string(), "--out-dir", (folder / "out").string(), "-j", "2", "--plugin", PLUMORA_CRASHING_PROBE });
    EXPECT_EQ (batch.exitCode, pluginError) << batch.err;
    EXPECT_EQ (lineCount (batch.err), 1u) << "once, not once per file: " << batch.err;
    EXPECT_TRUE (has (batch.err, "crashed while loading")) << batch.err;
    EXPECT_TRUE (hiddenIn (folder.path).empty());
    // The output folder may be created, but it has to be empty; is_empty also throws if the folder
    // is not there.
    EXPECT_TRUE (fs::is_empty (folder / "out"));
}

// Here the module loads and crashes later, during the render, when an earlier output is already at
// the target path and has to survive.
TEST (RenderBrokenModule, ACrashWhileRenderingIsSaidAndLeavesNothing)
{
    const ScratchFolder folder;
    writeAudio (folder / "take.wav", testSignal (2, 5 * (int) rate, rate), rate, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    // Mono on purpose, while the take is stereo: the channel count read back below tells the
    // earlier file from a new render.
    writeAudio (folder / "out.wav", testSignal (1, 4800, rate), rate, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    const auto before = readAudio (folder / "out.wav");

    const auto single = runRenderer ({ (folder / "take.wav").string(), "-o", (folder / "out.wav").string(), "--plugin", PLUMORA_CRASHING_RENDER_PROBE });
    EXPECT_EQ (single.exitCode, pluginError) << single.err;
    EXPECT_EQ (single.err, "plumora-render: the render of '" + (folder / "take.wav").string() + "' crashed; nothing was written (Segmentation fault)\n");
    EXPECT_EQ (folder.entries(), (std::vector<std::string> { "out.wav", "take.wav" })) << "no temporary file, no picture";
    EXPECT_EQ (readAudio (folder / "out.wav").audio.getNumChannels(), before.audio.getNumChannels()) << "the earlier output stays";

    const auto batch = runRenderer ({ (folder / "take.wav").string(), "--out-dir", (folder / "rendered").string(), "--plugin", PLUMORA_CRASHING_RENDER_PROBE });
    EXPECT_EQ (batch.exitCode, pluginError) << batch.err;
    // A batch words it differently from a single run, naming the signal that the job stopped on.
    EXPECT_TRUE (has (batch.err, "stopped on signal Segmentation fault")) << batch.err;
    EXPECT_TRUE (fs::is_empty (folder / "rendered"));
}

// A module can also end the process without a crash. `exit` runs the exit handlers, so the
// renderer can still clean up and report; `_exit` skips them, so the run ends silently with code 0
// and its temporary files stay.
TEST (RenderBrokenModule, AModuleThatEndsTheProgramIsSaidOrClearedUpNextTime)
{
    const ScratchFolder folder;
    writeAudio (folder / "take.wav", testSignal (2, 5 * (int) rate, rate), rate, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    const std::vector<std::string> args { (folder / "take.wav").string(), "-o", (folder / "out.wav").string() };
    auto withProbe = args;
    withProbe.insert (withProbe.end(), { "--plugin", PLUMORA_CRASHING_RENDER_PROBE });

    struct Case
    {
        const char* ending;
        int exitCode;
        const char* err;
        size_t leftBehind; // _exit runs nothing of ours: the next render clears them
    };
    // The 2 counts the hidden files left by `_exit`, one each for the audio and the picture.
    for (const auto& c : { Case { "exit", pluginError, "plumora-render: the plug-in ended the program during the render; nothing was written\n", 0 },
                           Case { "_exit", 0, "", 2 } })
    {
        // Set in this process so that the renderer started next inherits it, and taken back at
        // once so that it cannot affect later runs.
        setenv ("PLUMORA_PROBE_ENDING", c.ending, 1);
        const auto run = runRenderer (withProbe);
        unsetenv ("PLUMORA_PROBE_ENDING");
        EXPECT_EQ (run.exitCode, c.exitCode) << c.ending << ": " << run.err;
        EXPECT_EQ (run.err, c.err) << c.ending;
        EXPECT_FALSE (fs::exists (folder / "out.wav") || fs::exists (folder / "out.png")) << c.ending;
        EXPECT_EQ (hiddenIn (folder.path).size(), c.leftBehind) << c.ending;

        // A normal render to the same output, without the probe, must succeed and also remove what
        // the previous run left.
        EXPECT_EQ (runRenderer (args).exitCode, 0) << c.ending;
        EXPECT_TRUE (hiddenIn (folder.path).empty()) << c.ending;
        // The second case checks that neither file exists, so the successful render's files have
        // to go first.
        fs::remove (folder / "out.wav");
        fs::remove (folder / "out.png");
    }
}

// SIGKILL cannot be caught, so a killed run leaves its temporary files for a later one. That run
// must tell files of dead processes from those of live ones by the process id in the name.
TEST (RenderKilledOutright, TheNextRenderOfThatOutputClearsTemporaryFilesOfDeadProcesses)
{
    const ScratchFolder folder;
    // Twenty seconds of audio make the render long enough to be killed in the middle.
    writeAudio (folder / "take.wav", testSignal (2, 20 * (int) rate, rate), rate, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    const std::vector<std::string> args { (folder / "take.wav").string(), "-o", (folder / "out.wav").string() };
    // A live process's temporary file (this test's) is never touched.
    const auto live = folder / std::string (".out.wav.").append (std::to_string (getpid())).append (".abcdef");
    // Its name follows the pattern of the renderer's own files, output name, process id and
    // suffix, with the id of this test, which is still running.
    std::ofstream (live) << "busy";

    // Killed once its two temporary files exist, twice: the second run clears the first's.
    for (int kill = 0; kill < 2; ++kill)
    {
        const auto pid = startRenderer (args);
        // With a dot on both sides, process 123 does not match a file of process 1234.
        const auto tag = std::string (1, '.').append (std::to_string (pid)).append (1, '.');
        // Counts the temporary files of this run only, leaving out the live one and those of the
        // run killed before.
        const auto own = [&] {
            const auto names = hiddenIn (folder.path);
            return std::count_if (names.begin(), names.end(), [&] (const auto& name) { return has (name, tag); });
        };
        // Keeps the test from waiting for ever if the two files never appear.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (20);
        while (own() < 2 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        const auto status = stopRenderer (pid, SIGKILL);
        // If the render ended by itself, nothing was left to clear and the checks after this would
        // mean nothing, so the test stops.
        ASSERT_TRUE (WIFSIGNALED (status)) << "it finished before it could be killed";
        // Three are the live file and this run's two. On the second pass five would mean that the
        // first run's files were not cleared.
        EXPECT_EQ (hiddenIn (folder.path).size(), 3u) << "SIGKILL leaves two, and only the last run's: "
                                                      << ::testing::PrintToString (hiddenIn (folder.path));
    }

    const auto run = runRenderer (args);
    EXPECT_EQ (run.exitCode, 0) << run.err;
    // After a run that ends normally just the live process's file remains.
    EXPECT_EQ (hiddenIn (folder.path), (std::vector<std::string> { live.string() }));
}

// Prints the same awkward name by three routes, a refusal, a single render and a batch, and
// expects the escaped form in each, so a file name cannot start a new line or send commands to the
// terminal.
TEST (RenderNames, ControlCharactersInANameArePrintedEscaped)
{
    const ScratchFolder folder;
    // Quotes and a backslash too: they travel through the batch's JSON channel unchanged.
    const std::string odd = "take\n\x1b[31mred\x1b[0m\rover\x7f \"q\" \\b";
    // What must be printed for that name: newline, return, escape and delete become visible
    // sequences, while quotes and the backslash stay as they are.
    const std::string shown = "take\\n\\x1b[31mred\\x1b[0m\\rover\\x7f \"q\" \\b";
    fs::create_directory (folder / "in");
    writeAudio (folder / "in" / (odd + ".wav"), testSignal (2, 4800, rate), rate, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    // Kept outside "in", so the batch below gets it as a second input of its own.
    std::ofstream (folder / (odd + "-not-audio.wav")) << "words";

    const auto refused = runRenderer ({ (folder / (odd + "-not-audio.wav")).string(), "-o", (folder / "x.wav").string() });
    // A raw newline from the name would make this two lines.
    EXPECT_EQ (lineCount (refused.err), 1u) << refused.err;
    EXPECT_TRUE (has (refused.err, shown + "-not-audio.wav")) << refused.err;

    // No output is given, so the render goes beside its input with "-plumora" added.
    const auto single = runRenderer ({ (folder / "in" / (odd + ".wav")).string(), "--detune=2" });
    EXPECT_EQ (single.exitCode, 0) << single.err;
    EXPECT_TRUE (has (single.out, "wrote " + (folder / "in").string() + "/" + shown + "-plumora.wav")) << single.out;

    // In a batch the refusal comes from the job, through its channel to the batch.
    const auto batch = runRenderer ({ (folder / "in").string(), (folder / (odd + "-not-audio.wav")).string(), "--out-dir", (folder / "out").string(), "--no-picture" });
    // One refused input sets the batch's exit code to the input error, yet the good one is still
    // rendered and announced.
    EXPECT_EQ (batch.exitCode, 3) << batch.err;
    EXPECT_TRUE (has (batch.out, shown + "-plumora.wav")) << batch.out;
    EXPECT_EQ (lineCount (batch.err), 1u) << batch.err;
    EXPECT_TRUE (has (batch.err, "cannot read the input '" + folder.path.string() + "/" + shown + "-not-audio.wav'")) << batch.err;
    // Newline is allowed as the end of a line. The cast matters where char is signed: bytes from
    // 0x80 up would be negative and fail the comparison.
    for (const auto& run : { refused, single, batch })
        for (const char c : run.out + run.err)
            EXPECT_TRUE (c == '\n' || ((unsigned char) c >= 0x20 && c != 0x7f)) << "a raw control character " << (int) c << " reached the terminal";
}
} // namespace
