/*
 * Runs the renderer as a separate process and prepares and reads the audio files it works on. The
 * blocking runners share one fork-and-exec routine, which sends the child's output to files in a
 * scratch folder and returns it with the exit code or signal; startRenderer instead returns at
 * once and leaves the child for its caller to collect. Audio goes through libsndfile as
 * interleaved floats, and the module's latency and tail are read by loading it in this process.
 */
#include "RenderTool.h"

#include "PluginHost.h"
#include "support/TargetProgram.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <array>
#include <fstream>
#include <thread>
#include <random>
#include <sstream>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace plumora::test
{
namespace
{
namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string.
std::string slurp (const fs::path& path)
{
    std::ifstream in (path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}
} // namespace

// createTempFile only picks an unused name, so the folder still has to be made.
ScratchFolder::ScratchFolder()
    : path (juce::File::createTempFile ("plumora-render-test").getFullPathName().toStdString())
{
    fs::create_directories (path);
}

ScratchFolder::~ScratchFolder()
{
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all (path, ignored);
}

std::vector<std::string> ScratchFolder::entries() const
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator (path))
        names.push_back (entry.path().filename().string());
    // Directory order is unspecified; sorting lets tests compare against a fixed list.
    std::sort (names.begin(), names.end());
    return names;
}

namespace
{
// The defaults switch every condition off. The runners below fill the fields by position, so their
// order matters.
struct RunSetup
{
    long fileSizeLimit = -1;
    bool closedPipeOut = false;
    int signalNumber = 0;
    std::chrono::microseconds signalDelay {};
    int closedDescriptor = -1;
};

ToolRun run (const std::vector<std::string>& args, const RunSetup& setup)
{
    const ScratchFolder logs;
    auto argv = commandFor (PLUMORA_RENDER_BINARY);
    argv.insert (argv.end(), args.begin(), args.end());
    // These point into the strings of argv, which must not change from here on; exec needs the
    // closing null. Arguments and paths are built before the fork, so the child has little left to
    // do.
    std::vector<char*> pointers;
    for (auto& arg : argv)
        pointers.push_back (arg.data());
    pointers.push_back (nullptr);
    const auto outPath = (logs / "out").string();
    const auto errPath = (logs / "err").string();

    std::array<int, 2> pipeOut { -1, -1 };
    if (setup.closedPipeOut && pipe (pipeOut.data()) != 0)
        return {};
    ToolRun result;
    const auto pid = fork();
    if (pid == 0)
    {
        const auto open = [] (const std::string& path, int flags, int target) {
            const auto fd = ::open (path.c_str(), flags, 0644);
            dup2 (fd, target);
            close (fd);
        };
        open ("/dev/null", O_RDONLY, STDIN_FILENO);
        if (setup.closedPipeOut)
        {
            // The duplicate on standard output stays open, so both original descriptors can go.
            dup2 (pipeOut[1], STDOUT_FILENO);
            close (pipeOut[0]);
            close (pipeOut[1]);
        }
        else
            open (outPath, O_WRONLY | O_CREAT | O_TRUNC, STDOUT_FILENO);
        open (errPath, O_WRONLY | O_CREAT | O_TRUNC, STDERR_FILENO);
        if (setup.fileSizeLimit >= 0)
        {
            // By default this signal would kill the tool at the limit; ignored, the write fails
            // with an error the tool can handle.
            std::signal (SIGXFSZ, SIG_IGN); // stays ignored across exec
            const rlimit limit { (rlim_t) setup.fileSizeLimit, (rlim_t) setup.fileSizeLimit };
            setrlimit (RLIMIT_FSIZE, &limit);
        }
        // Comes after the redirections, which would otherwise open a standard descriptor again.
        if (setup.closedDescriptor >= 0)
            close (setup.closedDescriptor);
        execvp (argv.front().c_str(), pointers.data());
        // Reached only if exec fails. _exit skips the exit handlers and buffered output copied
        // from the test process; 127 is the shell's code for a command not found.
        _exit (127);
    }
    if (setup.closedPipeOut)
    {
        // The reader leaves before the tool writes anything.
        close (pipeOut[0]);
        close (pipeOut[1]);
    }
    if (setup.signalNumber != 0)
    {
        // The delay runs from the fork, so it includes the tool's start-up.
        std::this_thread::sleep_for (setup.signalDelay);
        kill (pid, setup.signalNumber);
    }
    int status = 0;
    // A signal to the test process can interrupt the wait, which is then repeated.
    while (waitpid (pid, &status, 0) < 0 && errno == EINTR)
    {
    }
    // An exit with code 3 gives 3 and signal 0; death by SIGTERM gives -1 and SIGTERM.
    result.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
    result.signalNumber = WIFSIGNALED (status) ? WTERMSIG (status) : 0;
    if (! setup.closedPipeOut)
        result.out = slurp (logs / "out");
    // Read before returning, when the scratch folder and its logs are deleted.
    result.err = slurp (logs / "err");
    return result;
}
} // namespace

ToolRun runRenderer (const std::vector<std::string>& args, long fileSizeLimit)
{
    return run (args, { fileSizeLimit, false, 0, {} });
}

ToolRun runRendererWithClosed (const std::vector<std::string>& args, int descriptor)
{
    return run (args, { -1, false, 0, {}, descriptor });
}

ToolRun runRendererIntoClosedPipe (const std::vector<std::string>& args)
{
    return run (args, { -1, true, 0, {} });
}

ToolRun runRendererAndSignal (const std::vector<std::string>& args, int signalNumber, std::chrono::microseconds delay)
{
    return run (args, { -1, false, signalNumber, delay });
}

int stopRenderer (int pid, int signalNumber)
{
    kill (pid, signalNumber);
    int status = 0;
    while (waitpid (pid, &status, 0) < 0 && errno == EINTR)
    {
    }
    // The raw wait status, to be taken apart with WIFEXITED, WIFSIGNALED and their companions.
    return status;
}

// The caller must collect the child, with stopRenderer or waitpid. A failed start is recorded as a
// test failure and returns -1, which must not reach kill.
int startRenderer (const std::vector<std::string>& args)
{
    auto argv = commandFor (PLUMORA_RENDER_BINARY);
    argv.insert (argv.end(), args.begin(), args.end());
    std::vector<char*> pointers;
    for (auto& arg : argv)
        pointers.push_back (arg.data());
    pointers.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    for (const auto fd : { STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO })
        posix_spawn_file_actions_addopen (&actions, fd, "/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
    pid_t pid = -1;
    const auto failed = posix_spawnp (&pid, argv.front().c_str(), &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy (&actions);
    EXPECT_EQ (failed, 0);
    return failed == 0 ? pid : -1;
}

void writeAudio (const fs::path& path, const juce::AudioBuffer<float>& audio, double sampleRate, int format)
{
    SF_INFO info {};
    info.samplerate = (int) sampleRate;
    info.channels = audio.getNumChannels();
    info.format = format;
    SNDFILE* file = sf_open (path.c_str(), SFM_WRITE, &info);
    // ASSERT returns from this function only; the calling test carries on with the failure
    // recorded.
    ASSERT_NE (file, nullptr) << sf_strerror (nullptr);
    std::vector<float> interleaved ((size_t) (audio.getNumSamples() * audio.getNumChannels()));
    // Frame by frame: in stereo, channel 1 of frame 3 lands at index 7.
    for (int i = 0; i < audio.getNumSamples(); ++i)
        for (int ch = 0; ch < audio.getNumChannels(); ++ch)
            interleaved[(size_t) (i * audio.getNumChannels() + ch)] = audio.getSample (ch, i);
    EXPECT_EQ (sf_writef_float (file, interleaved.data(), audio.getNumSamples()), audio.getNumSamples());
    sf_close (file);
}

AudioFile readAudio (const fs::path& path)
{
    AudioFile result;
    // libsndfile expects the format to be zero when it opens an ordinary file for reading.
    SF_INFO info {};
    SNDFILE* file = sf_open (path.c_str(), SFM_READ, &info);
    EXPECT_NE (file, nullptr) << path << ": " << sf_strerror (nullptr);
    if (file == nullptr)
        return result;
    std::vector<float> interleaved ((size_t) (info.frames * info.channels));
    EXPECT_EQ (sf_readf_float (file, interleaved.data(), info.frames), info.frames);
    sf_close (file);

    result.sampleRate = info.samplerate;
    result.format = info.format;
    result.audio.setSize (info.channels, (int) info.frames);
    for (int i = 0; i < (int) info.frames; ++i)
        for (int ch = 0; ch < info.channels; ++ch)
            result.audio.setSample (ch, i, interleaved[(size_t) (i * info.channels + ch)]);
    return result;
}

juce::AudioBuffer<float> testSignal (int channels, int length, double sampleRate)
{
    constexpr double twoPi = 6.283185307179586;
    juce::AudioBuffer<float> audio (channels, length);
    // A fixed seed gives the same signal on each call. The channels differ in pitch, phase and
    // noise, so swapped channels would not null, and the sum stays within 0.25.
    std::mt19937 random (42);
    std::uniform_real_distribution<float> noise (-0.02f, 0.02f);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < length; ++i)
        {
            const auto t = i / sampleRate;
            audio.setSample (ch, i, (float) (0.15 * std::sin (twoPi * (331.0 + 40.0 * ch) * t) + 0.08 * std::sin (twoPi * 1237.0 * t + ch)) + noise (random));
        }
    return audio;
}

ModuleTiming moduleTiming (double sampleRate, int blockSize)
{
    host::PluginHost pluginHost;
    juce::String error;
    auto plugin = pluginHost.load (host::bundleFolderOf (juce::File (PLUMORA_VST3_BINARY)), sampleRate, blockSize, error);
    EXPECT_NE (plugin, nullptr) << error;
    if (plugin == nullptr)
        return {};
    plugin->prepareToPlay (sampleRate, blockSize);
    // Read after prepareToPlay, once the module knows its rate and block size. A part of a sample
    // counts as a whole one: 0.00001 s at 48 kHz is 0.48, so 1.
    const ModuleTiming timing { plugin->getLatencySamples(), (int) std::ceil (plugin->getTailLengthSeconds() * sampleRate) };
    plugin->releaseResources();
    return timing;
}
} // namespace plumora::test
