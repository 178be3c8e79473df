// Outputs appear whole or not at all: a job's files are put in place together, an
// interruption or a crash leaves no temporary file, and a process killed outright can be
// cleared up after by whoever started it.
#include "TemporaryFile.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <random>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{
namespace fs = std::filesystem;
using plumora::render::removeLeftoverTemporaries;
using plumora::render::TemporaryFile;

class RenderTemporaryFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // createTempFile only picks an unused name and creates nothing, so the folder is made in
        // the next step.
        folder = fs::path (juce::File::createTempFile ("render-temporary").getFullPathName().toStdString());
        fs::create_directories (folder);
    }
    void TearDown() override { fs::remove_all (folder); }

    std::vector<std::string> entries() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator (folder))
            names.push_back (entry.path().filename().string());
        // The order of a directory iteration is unspecified; sorting lets the tests compare with
        // fixed lists.
        std::sort (names.begin(), names.end());
        return names;
    }

    // A missing file reads as an empty string, just like an empty one, so tests that care about
    // the difference also look at entries().
    static std::string contents (const fs::path& path)
    {
        std::stringstream text;
        text << std::ifstream (path).rdbuf();
        return text.str();
    }

    // Returns a finished but uncommitted temporary that the caller owns; dropping it without a
    // commit removes the file. Failures are reported with EXPECT because ASSERT can't be used in a
    // function that returns a value, so the result may be null.
    static std::unique_ptr<TemporaryFile> written (const fs::path& target, const std::string& text)
    {
        std::string error;
        auto file = TemporaryFile::create (target, error);
        EXPECT_NE (file, nullptr) << error;
        if (file != nullptr)
        {
            EXPECT_TRUE (file->writeAll (text.data(), text.size(), error)) << error;
        }
        return file;
    }

    // Runs `body` in a child process and returns its wait status.
    template <typename Body>
    static int inChild (Body body)
    {
        const auto pid = fork();
        if (pid == 0)
        {
            body();
            // Leaves without running exit handlers or returning into the test, where the child
            // would carry on as a second copy of the test program and TearDown would delete the
            // parent's folder. Failed expectations in the child are not counted by the parent;
            // only the wait status reaches it.
            _exit (0);
        }
        int status = 0;
        waitpid (pid, &status, 0);
        return status;
    }

    fs::path folder;
};

TEST_F (RenderTemporaryFiles, AJobsFilesArePlacedTogetherOrNotAtAll)
{
    std::ofstream (folder / "take.wav") << "earlier audio";
    std::ofstream (folder / "take.png") << "earlier picture";
    {
        auto audio = written (folder / "take.wav", "new audio");
        auto picture = written (folder / "take.png", "new picture");
        // The picture's place is taken by a folder after the checks, before the commit.
        fs::remove (folder / "take.png");
        // A file can't be renamed over a folder, so the second placement fails after the first has
        // succeeded, which is the case that needs undoing. The inner scope then drops both
        // temporaries before the folder is listed.
        fs::create_directory (folder / "take.png");
        std::string error;
        EXPECT_FALSE (TemporaryFile::commitTogether ({ audio.get(), picture.get() }, error));
        EXPECT_NE (error.find ("cannot write the picture '" + (folder / "take.png").string() + "': Is a directory"), std::string::npos) << error;
    }
    EXPECT_EQ (contents (folder / "take.wav"), "earlier audio") << "the audio already placed gets its earlier file back";
    EXPECT_EQ (entries(), (std::vector<std::string> { "take.png", "take.wav" }));

    fs::remove (folder / "take.png");
    {
        auto audio = written (folder / "take.wav", "new audio");
        auto picture = written (folder / "take.png", "new picture");
        std::string error;
        EXPECT_TRUE (TemporaryFile::commitTogether ({ audio.get(), picture.get() }, error)) << error;
    }
    EXPECT_EQ (contents (folder / "take.wav"), "new audio");
    EXPECT_EQ (contents (folder / "take.png"), "new picture");
    // The list also shows that no saved copy of the earlier files stays behind after a successful
    // commit.
    EXPECT_EQ (entries(), (std::vector<std::string> { "take.png", "take.wav" }));
}

TEST_F (RenderTemporaryFiles, AnInterruptionDuringTheCommitUndoesItAndStops)
{
    std::ofstream (folder / "take.wav") << "earlier audio";
    const auto status = inChild ([&] {
        auto audio = written (folder / "take.wav", "new audio");
        auto picture = written (folder / "take.png", "new picture");
        // SIGTERM arrives while the files are being placed: held back, it is pending.
        sigset_t terminate;
        sigemptyset (&terminate);
        sigaddset (&terminate, SIGTERM);
        // Blocking comes before raising, so the signal stays pending instead of stopping the child
        // at once, and the commit starts with it already waiting.
        sigprocmask (SIG_BLOCK, &terminate, nullptr);
        raise (SIGTERM);
        std::string error;
        const auto placed = TemporaryFile::commitTogether ({ audio.get(), picture.get() }, error);
        sigprocmask (SIG_UNBLOCK, &terminate, nullptr);
        _exit (placed ? 10 : 11); // not reached: the signal stops the process
    });
    ASSERT_TRUE (WIFSIGNALED (status)) << "exit " << WEXITSTATUS (status);
    EXPECT_EQ (WTERMSIG (status), SIGTERM);
    // The wait status alone would not prove the undoing: a commit that overlooked the pending
    // signal would also die of it, at the unblocking, but with the new audio in place.
    EXPECT_EQ (contents (folder / "take.wav"), "earlier audio");
    EXPECT_EQ (entries(), std::vector<std::string> { "take.wav" });
}

TEST_F (RenderTemporaryFiles, AnInterruptionIgnoredPastTheCommitPointLetsTheCommitThrough)
{
    std::ofstream (folder / "take.wav") << "earlier audio";
    const auto status = inChild ([&] {
        auto audio = written (folder / "take.wav", "new audio");
        auto picture = written (folder / "take.png", "new picture");
        // A job past its commit point ignores SIGTERM; the kernel still queues one that
        // arrives while the commit holds it back.
        std::signal (SIGTERM, SIG_IGN);
        sigset_t terminate;
        sigemptyset (&terminate);
        sigaddset (&terminate, SIGTERM);
        sigprocmask (SIG_BLOCK, &terminate, nullptr);
        raise (SIGTERM);
        std::string error;
        // A pending signal is therefore not enough reason to stop; it matters only if it is not
        // ignored. Exit code 10 reports that the files were placed, 11 that they were not.
        const auto placed = TemporaryFile::commitTogether ({ audio.get(), picture.get() }, error);
        sigprocmask (SIG_UNBLOCK, &terminate, nullptr);
        _exit (placed ? 10 : 11);
    });
    ASSERT_TRUE (WIFEXITED (status)) << "stopped by signal " << WTERMSIG (status);
    EXPECT_EQ (WEXITSTATUS (status), 10) << "the commit went through";
    EXPECT_EQ (contents (folder / "take.wav"), "new audio");
    EXPECT_EQ (contents (folder / "take.png"), "new picture");
    EXPECT_EQ (entries(), (std::vector<std::string> { "take.png", "take.wav" }));
}

TEST_F (RenderTemporaryFiles, AnInterruptionWhileAFileIsMadeLeavesNone)
{
    // Files made and dropped without pause, stopped at arbitrary moments: many of them
    // fall just after a file appears, before a slower process would have named it to
    // the handler. An idle thread stands for the ones a loaded module starts, which the
    // kernel may hand the signal to.
    constexpr int rounds = 200;
    constexpr int longestWaitMicroseconds = 2000;
    // The fixed seed gives the same sequence of delays on each run, though where the child is when
    // the signal lands still varies.
    std::mt19937 random (7);
    std::uniform_int_distribution<int> delay (0, longestWaitMicroseconds);
    for (int round = 0; round < rounds; ++round)
    {
        int ready[2];
        ASSERT_EQ (pipe (ready), 0);
        const auto pid = fork();
        if (pid == 0)
        {
            std::thread idle ([] {
                for (;;)
                    pause();
            });
            const char started = 1;
            for (bool first = true;; first = false)
            {
                std::string error;
                const auto file = TemporaryFile::create (folder / "take.wav", error);
                // The byte is sent after the first file has been created, so the parent doesn't
                // signal a child that is still starting up. Later turns skip it and do nothing but
                // create and drop files.
                if (first)
                    static_cast<void> (write (ready[1], &started, 1));
            }
        }
        char started = 0;
        ASSERT_EQ (read (ready[0], &started, 1), 1);
        // Both ends are closed in each round; otherwise 200 rounds would leave 400 descriptors
        // open.
        close (ready[0]);
        close (ready[1]);
        std::this_thread::sleep_for (std::chrono::microseconds (delay (random)));
        kill (pid, SIGTERM);
        int status = 0;
        waitpid (pid, &status, 0);
        // The child must die of SIGTERM itself, so a handler that cleans up and then exits
        // normally would fail here, as would one that leaves a file.
        ASSERT_TRUE (WIFSIGNALED (status) && WTERMSIG (status) == SIGTERM) << "round " << round;
        ASSERT_EQ (entries(), std::vector<std::string> {}) << "round " << round;
    }
}

TEST_F (RenderTemporaryFiles, ACrashLeavesNoTemporaryFile)
{
    for (const auto signalNumber : { SIGSEGV, SIGABRT, SIGBUS })
    {
        const auto status = inChild ([&] {
            auto audio = written (folder / "take.wav", "half the audio");
            // The process dies inside this call, so the destructor of the audio file never runs
            // and the clearing up has to happen in the signal's handler. The original signal must
            // still show in the wait status.
            raise (signalNumber);
        });
        EXPECT_TRUE (WIFSIGNALED (status) && WTERMSIG (status) == signalNumber) << signalNumber;
        EXPECT_EQ (entries(), std::vector<std::string> {}) << "after signal " << signalNumber;
    }
}

TEST_F (RenderTemporaryFiles, WhoeverStartedAKilledProcessClearsUpItsTemporariesAlone)
{
    // Created before the fork, so it belongs to the parent's process id. The child holds a copy of
    // the object but is killed while paused, so its copy never removes the file.
    auto ours = written (folder / "ours.wav", "still being written");
    int ready[2];
    ASSERT_EQ (pipe (ready), 0);
    const auto pid = fork();
    if (pid == 0)
    {
        auto audio = written (folder / "take.wav", "half the audio");
        auto picture = written (folder / "take.png", "half the picture");
        const char done = 1;
        static_cast<void> (write (ready[1], &done, 1));
        pause();
        _exit (0);
    }
    char done = 0;
    // Waits until both of the child's files are written, so the kill can't come before they exist.
    ASSERT_EQ (read (ready[0], &done, 1), 1);
    kill (pid, SIGKILL);
    int status = 0;
    waitpid (pid, &status, 0);
    close (ready[0]);
    close (ready[1]);
    ASSERT_EQ (entries().size(), 3u) << "SIGKILL reaches no handler";

    // Leftovers are matched by target and process id together, and the count of removed files is
    // returned. The child has been reaped by now, so it can't add more.
    EXPECT_EQ (removeLeftoverTemporaries (folder / "take.wav", pid), 1);
    EXPECT_EQ (removeLeftoverTemporaries (folder / "take.png", pid), 1);
    EXPECT_EQ (removeLeftoverTemporaries (folder / "ours.wav", pid), 0) << "another process's temporary stays";
    ASSERT_EQ (entries().size(), 1u);
    EXPECT_EQ (entries().front(), ours->temporaryPath().filename().string());
}

TEST_F (RenderTemporaryFiles, TheLongestNameAFolderTakesCanBeWritten)
{
    // With 255 bytes, the usual limit for a file name, there is no room to add anything, so the
    // temporary name has to be cut. At 251 and 255 the part before the extension is odd, and one
    // "x" fills it up: 255 gives 125 two-byte characters, the "x" and ".wav".
    for (const auto length : { 200, 248, 251, 255 })
    {
        // Two-byte characters, so that a cut through one would show.
        std::string wide;
        for (int i = 0; i < (length - 4) / 2; ++i)
            wide += "\xc3\xa9";
        if ((length - 4) % 2 != 0)
            wide += 'x';
        const auto target = folder / (wide + ".wav");
        ASSERT_EQ (target.filename().string().size(), (size_t) length);
        auto file = written (target, "audio");
        ASSERT_NE (file, nullptr);
        const auto temporaryName = file->temporaryPath().filename().string();
        EXPECT_LE (temporaryName.size(), 255u);
        EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (temporaryName.c_str(), (int) temporaryName.size())) << temporaryName;
        std::string error;
        // The shortening concerns the temporary name alone; the commit must still produce the full
        // target name.
        EXPECT_TRUE (file->commit (error)) << error;
        EXPECT_EQ (contents (target), "audio");
    }
}
} // namespace
