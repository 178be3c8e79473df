// Planning a batch: see BatchPlan.h.
#include "BatchPlan.h"

#include "InputReader.h"
#include "OutputPaths.h"
#include "Renderer.h"

#include <sndfile.h>

#include <algorithm>
#include <map>
#include <set>
#include <sys/stat.h>

namespace plumora::render
{
namespace
{
namespace fs = std::filesystem;

// When a folder is scanned, a file such as "song-plumora.wav" counts as an earlier render and is
// left out, so a second run does not render its own results. A stem that is only the suffix is
// kept, and files named directly are not filtered.
constexpr std::string_view renderedStemSuffix = "-plumora";
using FileIdentity = std::pair<dev_t, ino_t>;

// stat follows links, so a symbolic or hard link gives the same pair as the file itself. A path
// that does not exist or cannot be examined has no identity.
std::optional<FileIdentity> identityOf (const fs::path& path)
{
    struct stat status
    {};
    if (stat (path.c_str(), &status) != 0)
        return std::nullopt;
    return FileIdentity (status.st_dev, status.st_ino);
}

// Failures come in two kinds: one returned from a method refuses the whole batch, one stored in an
// entry skips that file alone. The options, format and entries are held by reference and must
// outlive the planner.
class Planner
{
public:
    Planner (const Options& optionsIn, const OutputFormat& formatIn, std::vector<BatchEntry>& entriesIn)
        : options (optionsIn), format (formatIn), entries (entriesIn)
    {
    }
    std::optional<Failure> prepare();

private:
    void addInput (const fs::path& input);
    std::optional<Failure> planOutputs();
    std::optional<Failure> makeOutputFolder();
    void checkEntry (BatchEntry& entry, const std::set<FileIdentity>& inputs);

    const Options& options;
    const OutputFormat& format;
    std::vector<BatchEntry>& entries;
};

void Planner::addInput (const fs::path& input)
{
    std::error_code error;
    if (! fs::is_directory (input, error))
    {
        // A path that does not exist also lands here, as an ordinary entry.
        entries.emplace_back().job.input = input;
        return;
    }

    std::vector<fs::path> found;
    // A folder that cannot be opened yields no items and sets the error, which then explains the
    // empty result below.
    for (const auto& item : fs::directory_iterator (input, error))
    {
        const auto name = item.path().filename().string();
        const auto stem = item.path().stem().string();
        const auto earlierRender = stem.size() > renderedStemSuffix.size() && stem.ends_with (renderedStemSuffix)
                                   && chooseOutputFormat (item.path(), {}, false).format.has_value();
        // Subfolders fail the last test, so a folder is searched one level deep.
        if (name.front() != '.' && ! earlierRender && hasAudioFileName (item.path()) && item.is_regular_file (error))
            found.push_back (item.path());
    }
    // Directory order is unspecified; sorting makes the plan repeatable.
    std::sort (found.begin(), found.end());
    if (found.empty())
    {
        const auto why = error ? " (" + error.message() + ")" : std::string();
        auto& entry = entries.emplace_back();
        // Set even for a failed entry, because the later steps dereference every entry's input.
        entry.job.input = input;
        entry.failure = Failure { ExitCode::input, "cannot read the input folder " + quoted (input) + ": it holds no audio files" + why };
        return;
    }
    for (const auto& path : found)
        addInput (path);
}

// Every refusal of the whole batch comes before anything is made on disk.
std::optional<Failure> Planner::prepare()
{
    for (const auto& input : options.inputs)
        addInput (input);
    if (auto missing = moduleMissing (options.plugin))
        return Failure { ExitCode::plugin, *missing };
    if (auto clash = planOutputs())
        return clash;
    if (auto folder = makeOutputFolder())
        return folder;

    // Gathered from all entries before any check, so the first output is also compared with the
    // last input.
    std::set<FileIdentity> inputs;
    for (const auto& entry : entries)
        if (const auto identity = identityOf (*entry.job.input))
            inputs.insert (*identity);
    for (auto& entry : entries)
        if (! entry.failure.has_value())
            checkEntry (entry, inputs);
    return std::nullopt;
}

std::optional<Failure> Planner::planOutputs()
{
    std::map<std::string, fs::path> claimed; // output, as written, to the input writing it
    for (auto& entry : entries)
    {
        auto& job = entry.job;
        const auto name = outputNameFor (*job.input, extensionOf (format.container));
        // For the bare input "song.wav" the parent path is empty, so the output lands in the
        // current folder.
        job.output = options.outDir.has_value() ? *options.outDir / name : job.input->parent_path() / name;
        if (options.picture)
            job.picture = picturePathFor (job.output);
        job.settings = { options.plugin, options.parameters, options.blockSize, options.align, true };
        job.format = format;
        // A skipped file writes nothing, so it must not claim a name and refuse the batch.
        if (entry.failure.has_value())
            continue;

        // The output may not exist yet: this resolves the part that does and normalises the rest,
        // so "out/a.wav" and "./out/a.wav" share one key.
        const auto key = fs::weakly_canonical (fs::absolute (job.output)).string();
        if (const auto earlier = claimed.find (key); earlier != claimed.end())
            return Failure { ExitCode::usage, "the inputs " + quoted (earlier->second) + " and " + quoted (*job.input) + " would both write "
                                                  + quoted (job.output) + "; rename one or render them into different folders" };
        claimed.emplace (key, *job.input);
    }
    return std::nullopt;
}

std::optional<Failure> Planner::makeOutputFolder()
{
    if (! options.outDir.has_value())
        return std::nullopt;
    const auto& dir = *options.outDir;
    std::error_code error;
    if (fs::exists (dir, error) && ! fs::is_directory (dir, error))
        return Failure { ExitCode::output, "cannot write into the output folder " + quoted (dir) + ": it is not a folder" };
    // create_directories also returns false when the folder is already there, hence the test
    // before it.
    if (! fs::exists (dir, error) && ! fs::create_directories (dir, error))
        return Failure { ExitCode::output, "cannot make the output folder " + quoted (dir) + ": " + error.message() };
    return std::nullopt;
}

void Planner::checkEntry (BatchEntry& entry, const std::set<FileIdentity>& inputs)
{
    auto& job = entry.job;
    // Never onto any input of the batch, under any name or through any link.
    for (const auto& target : { std::optional (job.output), job.picture })
    {
        // A target that does not exist yet has no identity and so cannot match an input.
        const auto identity = target.has_value() ? identityOf (*target) : std::nullopt;
        if (identity.has_value() && inputs.count (*identity) > 0)
            entry.failure = Failure { ExitCode::output, "the output " + quoted (*target) + " would overwrite an input of the batch; skipping " + quoted (*job.input) };
    }
    if (! entry.failure.has_value())
        if (auto problem = checkOutputPath (job.input, job.output, job.picture))
            entry.failure = Failure { ExitCode::output, *problem };

    // The length, for the batch's progress; a file that cannot be opened fails in its job.
    SF_INFO info {};
    if (SNDFILE* file = sf_open (job.input->c_str(), SFM_READ, &info))
    {
        // A negative length would upset the progress, so it counts as 0.
        entry.news.frames = std::max<sf_count_t> (0, info.frames);
        entry.news.sampleRate = info.samplerate;
        sf_close (file);
    }
}
} // namespace

std::string quoted (const fs::path& path)
{
    // Parentheses matter: braces would make a string of two characters, the first with the value
    // 1.
    std::string text (1, '\'');
    text += path.string();
    text += '\'';
    return text;
}

// Entries are appended, not cleared, and may already be filled when a refusal is returned.
std::optional<Failure> planBatch (const Options& options, const OutputFormat& format, std::vector<BatchEntry>& entries)
{
    return Planner (options, format, entries).prepare();
}
} // namespace plumora::render
