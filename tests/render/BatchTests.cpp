// Batches through the built CLI: good files rendered, bad ones named and skipped with
// an exit code that says how they failed, outputs that never land on an input, and an
// interrupted batch that leaves nothing half-written.
#include "RenderTool.h"
#include "support/TargetProgram.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <chrono>
#include <pty.h>
#include <unistd.h>
#include <csignal>
#include <fstream>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

namespace
{
namespace fs = std::filesystem;
using namespace plumora::test;

constexpr double rate = 48000.0;
// The codes are plain numbers here because these tests see only the exit status of a process,
// which is what scripts calling the tool depend on.
constexpr int usageError = 2;
constexpr int inputError = 3;
constexpr int outputError = 4;
constexpr int pluginError = 5;
// For a batch whose files failed in different ways. Several failures of the same kind keep that
// kind's own code.
constexpr int mixedErrors = 6;

// A closing line end adds no empty line: "a\nb\n" gives two lines and an empty text gives none, so
// the size can be compared with the number of messages.
std::vector<std::string> linesOf (const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in (text);
    for (std::string line; std::getline (in, line);)
        lines.push_back (line);
    return lines;
}

bool has (const std::string& text, const std::string& part)
{
    return text.find (part) != std::string::npos;
}

// Finds names starting with a dot, the form the renderer's temporary files take, at any depth
// below the folder. The folder has to exist, as the iterator throws otherwise.
std::vector<std::string> hidden (const ScratchFolder& folder, const std::string& sub)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator (folder.path / sub))
        if (entry.path().filename().string().front() == '.')
            names.push_back (entry.path().string());
    return names;
}

TEST (RenderBatch, RendersTheGoodFilesAndNamesEachBadOne)
{
    const ScratchFolder folder;
    fs::create_directory (folder / "in");
    for (const auto* name : { "a.wav", "b.flac", "c.aiff" })
        writeAudio (folder / "in" / name, testSignal (2, 9600, rate), rate,
                    has (name, "flac") ? SF_FORMAT_FLAC | SF_FORMAT_PCM_16 : has (name, "aiff") ? SF_FORMAT_AIFF | SF_FORMAT_PCM_16
                                                                                                : SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    // The extension makes the batch take this file, and its content makes the job fail, so it
    // counts among the files and the errors.
    std::ofstream (folder / "in" / "damaged.wav") << "RIFF, but then nothing of a WAV";
    std::ofstream (folder / "in" / "notes.txt") << "not audio by its name, so not taken";
    std::ofstream (folder / "in" / "earlier-plumora.wav") << "an earlier render is not an input";

    // The folder yields a.wav, b.flac, c.aiff and damaged.wav; with missing.wav named directly
    // that makes five files, of which three can be rendered.
    const auto run = runRenderer ({ (folder / "in").string(), (folder / "missing.wav").string(), "--out-dir",
                                    (folder / "out").string(), "-j", "3" });
    // Both failures concern inputs, so the code is the plain input error and not the mixed one.
    EXPECT_EQ (run.exitCode, inputError) << run.err;
    const auto errors = linesOf (run.err);
    // Exactly two lines also proves that notes.txt and earlier-plumora.wav were passed over in
    // silence.
    ASSERT_EQ (errors.size(), 2u) << run.err;
    EXPECT_TRUE (has (run.err, "cannot read the input '" + (folder / "in" / "damaged.wav").string() + "'")) << run.err;
    EXPECT_TRUE (has (run.err, "cannot read the input '" + (folder / "missing.wav").string() + "': no such file")) << run.err;

    // Off a terminal: one line per rendered file, and the batch's total.
    const auto lines = linesOf (run.out);
    ASSERT_EQ (lines.size(), 4u) << run.out;
    EXPECT_TRUE (has (lines.back(), "rendered 3 of 5 files into")) << run.out;
    // Nothing may appear beside the two folders.
    EXPECT_EQ (folder.entries(), (std::vector<std::string> { "in", "out" }));
    EXPECT_TRUE (hidden (folder, "out").empty());
    for (const auto* stem : { "a", "b", "c" })
    {
        EXPECT_TRUE (fs::exists (folder / "out" / (std::string (stem) + "-plumora.png"))) << stem;
        // All three outputs are WAV whatever the input was, since no --format was given.
        EXPECT_EQ (readAudio (folder / "out" / (std::string (stem) + "-plumora.wav")).audio.getNumChannels(), 2) << stem;
    }

    // A batch's render is the same as the file rendered on its own.
    const auto single = runRenderer ({ (folder / "in" / "a.wav").string(), "-o", (folder / "single.wav").string(), "--no-picture" });
    ASSERT_EQ (single.exitCode, 0) << single.err;
    // Reads both files whole and compares them byte for byte, headers included, so nothing that
    // varies from run to run may go into an output.
    std::stringstream batchBytes, singleBytes;
    batchBytes << std::ifstream (folder / "out" / "a-plumora.wav", std::ios::binary).rdbuf();
    singleBytes << std::ifstream (folder / "single.wav", std::ios::binary).rdbuf();
    // A plain comparison inside EXPECT_TRUE keeps a failure from printing the bytes of two audio
    // files, as EXPECT_EQ would.
    EXPECT_TRUE (batchBytes.str() == singleBytes.str());
}

// A pipe can be read once, by its job: the batch must not open it itself beforehand.
TEST (RenderBatch, RendersAPipeAmongItsInputs)
{
    const ScratchFolder folder;
    const auto file = folder / "a.wav";
    writeAudio (file, testSignal (2, 9600, rate), rate, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    const auto pipe = folder / "b.wav";
    ASSERT_EQ (mkfifo (pipe.c_str(), 0600), 0);
    // Opening a pipe for writing blocks until someone opens it for reading, so the writer needs a
    // thread of its own, started before the renderer runs.
    std::thread feeder ([&] {
        std::ofstream (pipe, std::ios::binary) << std::ifstream (file, std::ios::binary).rdbuf();
    });

    const auto run = runRenderer ({ pipe.string(), file.string(), "--out-dir", (folder / "out").string(), "--no-picture" });
    // The join comes before the ASSERT, which may return from the test: destroying a thread that
    // is still joinable would end the whole program.
    feeder.join();
    ASSERT_EQ (run.exitCode, 0) << run.err;
    for (const auto* name : { "a-plumora.wav", "b-plumora.wav" })
        EXPECT_EQ (readAudio (folder / "out" / name).audio.getNumChannels(), 2) << name;
}

TEST (RenderBatch, FailuresOfTheWholeBatchWriteNothing)
{
    const ScratchFolder folder;
    fs::create_directories (folder / "in" / "empty");
    fs::create_directory (folder / "other");
    writeAudio (folder / "in" / "take.wav", testSignal (1, 4800, rate), rate, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    // The same stem as in/take.wav in another folder and container. Both lead to take-plumora.wav,
    // which sets up the clash of names below.
    writeAudio (folder / "other" / "take.flac", testSignal (1, 4800, rate), rate, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    writeAudio (folder / "in" / "second.wav", testSignal (1, 4800, rate), rate, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    std::ofstream (folder / "in" / "empty" / "readme.txt") << "no audio here";
    std::ofstream (folder / "afile") << "a file, not a folder";
    // An empty folder with a module's name: it passes the check that something is there and fails
    // only when it is loaded, unlike none.vst3, which does not exist.
    fs::create_directory (folder / "fake.vst3");

    // A command line that fails as a whole, with its exit code and a part of the one message
    // expected.
    struct Case
    {
        std::vector<std::string> args;
        int exitCode;
        std::string says;
    };
    const auto in = (folder / "in").string();
    const std::vector<Case> cases {
        { { in + "/take.wav", "--out-dir", (folder / "afile").string() }, outputError, "cannot write into the output folder '" + (folder / "afile").string() + "': it is not a folder" },
        { { in + "/take.wav", "--out-dir", (folder / "afile" / "sub").string() }, outputError, "cannot make the output folder '" + (folder / "afile" / "sub").string() + "'" },
        { { in + "/take.wav", (folder / "other" / "take.flac").string(), "--out-dir", (folder / "out").string() }, usageError, "would both write '" + (folder / "out" / "take-plumora.wav").string() + "'" },
        { { in + "/empty", "--out-dir", (folder / "out").string() }, inputError, "cannot read the input folder '" + in + "/empty': it holds no audio files" },
        { { in + "/take.wav", in + "/second.wav", "--out-dir", (folder / "out").string(), "--plugin", (folder / "none.vst3").string() }, pluginError, "no plug-in at '" + (folder / "none.vst3").string() + "'" },
        { { in + "/take.wav", in + "/second.wav", "--out-dir", (folder / "out" / "a").string(), "--plugin", (folder / "fake.vst3").string() }, pluginError, "cannot load the plug-in '" + (folder / "fake.vst3").string() + "'" },
    };
    for (const auto& c : cases)
    {
        // Each case starts without the output folder, so what is found afterwards comes from its
        // own run.
        fs::remove_all (folder / "out");
        const auto run = runRenderer (c.args);
        EXPECT_EQ (run.exitCode, c.exitCode) << c.says << "\n"
                                             << run.err;
        // One line even where two inputs were given: a fault shared by the whole batch is reported
        // once, not for each file.
        EXPECT_EQ (linesOf (run.err).size(), 1u) << run.err;
        if (c.exitCode != pluginError) // a module that fails to load still ends the batch's count
        {
            EXPECT_EQ (run.out, "") << "a refused batch has nothing to report";
        }
        EXPECT_TRUE (has (run.err, c.says)) << run.err;
        EXPECT_FALSE (fs::exists (folder / "out" / "take-plumora.wav"));
        // Bad output folders, clashing names and a missing module are found before the output
        // folder is made. The case of the unloadable module is left out because the failure shows
        // only once loading is tried, and the case of the empty input folder is not checked for
        // this either.
        if (c.exitCode != inputError && c.says.find ("fake.vst3") == std::string::npos)
        {
            EXPECT_FALSE (fs::exists (folder / "out")) << "refused before anything renders, yet the output folder was made";
        }
    }
}

TEST (RenderBatch, NeverWritesOntoAnInputHoweverItIsReached)
{
    const ScratchFolder folder;
    fs::create_directories (folder / "in");
    fs::create_directories (folder / "out");
    writeAudio (folder / "in" / "a.wav", testSignal (2, 4800, rate), rate, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    writeAudio (folder / "in" / "b.wav", testSignal (1, 4800, rate), rate, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    // a's output name in out/ is a hard link to the input b.wav.
    fs::create_hard_link (folder / "in" / "b.wav", folder / "out" / "a-plumora.wav");
    const auto before = readAudio (folder / "in" / "b.wav");

    const auto run = runRenderer ({ (folder / "in" / "a.wav").string(), (folder / "in" / "b.wav").string(), (folder / "nothing.wav").string(),
                                    "--out-dir", (folder / "out").string(), "--no-picture" });
    // a.wav fails on its output (4) and nothing.wav on its input (3). Two different kinds in one
    // batch give the mixed code, 6.
    EXPECT_EQ (run.exitCode, mixedErrors) << run.err;
    EXPECT_TRUE (has (run.err, "the output '" + (folder / "out" / "a-plumora.wav").string() + "' would overwrite an input")) << run.err;
    EXPECT_TRUE (has (run.err, "nothing.wav': no such file")) << run.err;
    EXPECT_EQ (linesOf (run.err).size(), 2u) << run.err;
    EXPECT_TRUE (fs::exists (folder / "out" / "b-plumora.wav")) << "the others are rendered";
    const auto after = readAudio (folder / "in" / "b.wav");
    // b.wav was written with one channel and a.wav with two, so a's render landing on it would
    // show in the channel count.
    EXPECT_EQ (after.audio.getNumChannels(), 1) << "the input is untouched";
    EXPECT_EQ (after.audio.getNumSamples(), before.audio.getNumSamples());
}

TEST (RenderBatch, AFullDiskFailsTheFilesThatDoNotFit)
{
    const ScratchFolder folder;
    // At 16 bits the short take holds 4800 x 2 x 2 = 19,200 bytes of samples, and the long one
    // below 96000 x 2 x 2 = 384,000. The limit of 200000 given to the renderer lies between them,
    // and the short take would fit even at 32 bits, with 38,400.
    writeAudio (folder / "short.wav", testSignal (2, 4800, rate), rate, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    writeAudio (folder / "long.wav", testSignal (2, 96000, rate), rate, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    const auto run = runRenderer ({ (folder / "short.wav").string(), (folder / "long.wav").string(), "--out-dir", (folder / "out").string(),
                                    "--no-picture" },
                                  200000);
    EXPECT_EQ (run.exitCode, outputError) << run.err;
    // Compared in full, so the short file's success must leave no word on stderr.
    EXPECT_EQ (run.err, "plumora-render: cannot write the output '" + (folder / "out" / "long-plumora.wav").string() + "': File too large\n");
    EXPECT_EQ (folder.entries(), (std::vector<std::string> { "long.wav", "out", "short.wav" }));
    std::vector<std::string> written;
    for (const auto& entry : fs::directory_iterator (folder / "out"))
        written.push_back (entry.path().filename().string());
    // The listing includes names starting with a dot, so this also shows that the failed render
    // left no temporary file behind.
    EXPECT_EQ (written, (std::vector<std::string> { "short-plumora.wav" }));
}

TEST (RenderBatch, OnATerminalOneLineShowsTheWholeBatch)
{
    const ScratchFolder folder;
    fs::create_directory (folder / "in");
    for (int i = 0; i < 3; ++i)
        writeAudio (folder / "in" / ("take" + std::to_string (i) + ".wav"), testSignal (2, 30 * (int) rate, rate), rate, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    // Brings the total to four files, which is the count the progress line has to show.
    std::ofstream (folder / "in" / "broken.wav") << "not a WAV";

    // The tool's stdout and stderr on a pseudo-terminal, as in a shell.
    int terminal = -1;
    // Forks with the child's stdin, stdout and stderr on a new terminal. The parent keeps the
    // other end and reads there whatever the child shows.
    const auto pid = forkpty (&terminal, nullptr, nullptr, nullptr);
    ASSERT_GE (pid, 0);
    if (pid == 0)
    {
        auto argv = commandFor (PLUMORA_RENDER_BINARY);
        argv.insert (argv.end(), { (folder / "in").string(), "--out-dir", (folder / "out").string(), "-j", "2", "--no-picture" });
        // These pointers lead into the strings of argv, so argv must not change once they are
        // taken. execvp also needs the closing null pointer.
        std::vector<char*> pointers;
        for (auto& arg : argv)
            pointers.push_back (arg.data());
        pointers.push_back (nullptr);
        execvp (argv.front().c_str(), pointers.data());
        // Reached only if execvp fails. _exit ends the child at once, so it neither goes on as a
        // second copy of the test program nor runs its exit handlers; 127 then fails the status
        // check below.
        _exit (127);
    }
    std::string shown;
    char buffer[4096];
    // Everything is read before waitpid, as a child facing a full terminal buffer would block and
    // never exit. Once the child has closed its end, read gives 0 or, on Linux, an error; the loop
    // ends on either.
    for (ssize_t got; (got = read (terminal, buffer, sizeof (buffer))) > 0;)
        shown.append (buffer, (size_t) got);
    close (terminal);
    int status = 0;
    waitpid (pid, &status, 0);

    EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == inputError) << shown;
    // The carriage return goes back to the start of the line and the escape sequence clears to its
    // end, so each update replaces the last one in place.
    EXPECT_TRUE (has (shown, "\r\033[Kplumora-render: 0 of 4 files, 0:00 of ")) << shown;
    // Only the fixed words are looked for, since the times between them vary with the machine.
    EXPECT_TRUE (has (shown, " of 4 files, ") && has (shown, " of audio, about ") && has (shown, " left")) << shown;
    EXPECT_TRUE (has (shown, "broken.wav'")) << "failures still named: " << shown;
    EXPECT_FALSE (has (shown, "wrote ")) << "no line per file on a terminal: " << shown;
    EXPECT_TRUE (has (shown, "rendered 3 of 4 files into")) << shown;
}

TEST (RenderBatch, ATerminatedBatchStopsEveryJobAndLeavesNoPartialFile)
{
    const ScratchFolder folder;
    fs::create_directory (folder / "in");
    for (int i = 0; i < 4; ++i)
        writeAudio (folder / "in" / ("take" + std::to_string (i) + ".wav"), testSignal (2, 40 * (int) rate, rate), rate, SF_FORMAT_WAV | SF_FORMAT_PCM_16);

    const auto pid = startRenderer ({ (folder / "in").string(), "--out-dir", (folder / "out").string(), "-j", "2" });
    ASSERT_GT (pid, 0);
    // The takes with a temporary file in the out folder: each is a job caught mid-render.
    // A job may finish and rename its files between two looks, so the takes are counted,
    // not the files.
    const auto takesInFlight = [&folder] {
        // The output folder may not exist yet. With an error code the iterator is then simply
        // empty instead of throwing, and the count is 0.
        std::error_code error;
        std::set<std::string> takes;
        for (const auto& entry : fs::directory_iterator (folder / "out", error))
            if (const auto name = entry.path().filename().string(); name.front() == '.')
                takes.insert (name.substr (0, name.find ("-plumora")));
        // A take's temporary files share what stands before "-plumora", such as ".take0", so the
        // set counts them once.
        return takes.size();
    };
    // Looks every 5 ms and gives up after 2000 tries, about 10 seconds.
    for (int tries = 0; tries < 2000 && takesInFlight() < 2; ++tries)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    ASSERT_GE (takesInFlight(), 2u) << "two jobs never rendered at once";
    // The result is a wait status, not an exit code, and has to be read with the W... macros.
    const auto status = stopRenderer (pid, SIGTERM);

    EXPECT_TRUE (WIFSIGNALED (status) && WTERMSIG (status) == SIGTERM) << "the batch dies of the signal, as one render does";
    // The jobs are gone too: nothing appears or stays behind afterwards.
    std::this_thread::sleep_for (std::chrono::milliseconds (300));
    EXPECT_TRUE (hidden (folder, "out").empty());
    // Stricter than the check for hidden files: a finished render would fail here too. The takes
    // are 40 seconds long so that none is done before the signal arrives.
    for (const auto& entry : fs::directory_iterator (folder / "out"))
        ADD_FAILURE() << "left behind: " << entry.path();
}

TEST (RenderBatch, AJobKilledOutrightLeavesNoTemporaryFile)
{
    const ScratchFolder folder;
    fs::create_directory (folder / "in");
    for (const auto* name : { "doomed.wav", "fine.wav" })
        writeAudio (folder / "in" / name, testSignal (2, 60 * (int) rate, rate), rate, SF_FORMAT_WAV | SF_FORMAT_PCM_16);

    // One job at a time makes the choice of victim certain: doomed.wav runs first and is the
    // batch's only child while it does.
    const auto pid = startRenderer ({ (folder / "in").string(), "--out-dir", (folder / "out").string(), "-j", "1" });
    ASSERT_GT (pid, 0);
    // The first job (doomed.wav, in name order) once its temporary files exist: killed as
    // the out-of-memory killer kills, with no chance to clean up.
    const auto hasTemporary = [&folder] {
        // As in the test above, a folder that is not there yet counts as holding nothing.
        std::error_code error;
        for (const auto& entry : fs::directory_iterator (folder / "out", error))
            if (entry.path().filename().string().rfind (".doomed", 0) == 0)
                return true;
        return false;
    };
    for (int tries = 0; tries < 2000 && ! hasTemporary(); ++tries)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    ASSERT_TRUE (hasTemporary()) << "the job never made its temporary file";
    // Linux lists the process IDs of a thread's children in this file, separated by spaces. For
    // the main thread the task ID equals the process ID, hence pid twice.
    std::ifstream children ("/proc/" + std::to_string (pid) + "/task/" + std::to_string (pid) + "/children");
    int job = 0;
    ASSERT_TRUE (children >> job) << "the batch has no job running";
    kill (job, SIGKILL);

    int status = 0;
    waitpid (pid, &status, 0);
    // The batch itself exits normally and reports the killed job under the plug-in's code, 5. A
    // job cannot clean up after SIGKILL, so the batch has to remove its temporary files.
    EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == pluginError) << status;
    // The message is evaluated only when the check fails, so front() is never called on an empty
    // list.
    EXPECT_TRUE (hidden (folder, "out").empty()) << hidden (folder, "out").front();
    EXPECT_TRUE (fs::exists (folder / "out" / "fine-plumora.wav")) << "the other file is still rendered";
    EXPECT_FALSE (fs::exists (folder / "out" / "doomed-plumora.wav"));
}
} // namespace
