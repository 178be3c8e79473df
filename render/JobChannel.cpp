// The two ends of a batch job's channel: JSON lines written whole, read as they come.
#include "JobChannel.h"

#include "TerminalText.h"

#include <juce_core/juce_core.h>

#include <cerrno>
#include <unistd.h>

namespace plumora::render
{
namespace
{
constexpr double progressStep = 0.01; // a job reports each hundredth of its input

// JSON holds Unicode text; a file's name may hold any bytes. Free text is made printable
// (plain UTF-8) before it travels, which is how the parent would print it anyway.
juce::var text (const std::string& value)
{
    return juce::String::fromUTF8 (printable (value).c_str());
}

std::string fromVar (const juce::var& value)
{
    return value.toString().toStdString();
}

// {"event":"NAME","key":value,...} on one line; JUCE writes each value as JSON.
std::string event (const char* name, std::initializer_list<std::pair<const char*, juce::var>> fields)
{
    auto line = juce::String ("{\"event\":") + juce::JSON::toString (juce::String (name));
    for (const auto& [key, value] : fields)
        line << "," << juce::JSON::toString (juce::String (key)) << ":" << juce::JSON::toString (value, true);
    return (line + "}").toStdString();
}
} // namespace

void ChannelReport::send (const std::string& message)
{
    const auto whole = message + "\n";
    const char* bytes = whole.data();
    auto left = whole.size();
    while (left > 0)
    {
        const auto written = ::write (fd, bytes, left);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return; // the parent is gone; the job ends with it
        bytes += written;
        left -= (size_t) written;
    }
}

void ChannelReport::started (int64_t frames, double sampleRate)
{
    total = frames;
    send (event ("started", { { "frames", (juce::int64) frames }, { "sampleRate", sampleRate } }));
}

void ChannelReport::progress (int64_t done)
{
    if (done < total && (double) (done - sent) < progressStep * (double) total)
        return;
    sent = done;
    send (event ("progress", { { "frames", (juce::int64) done } }));
}

void ChannelReport::warning (const std::string& message)
{
    send (event ("warning", { { "text", text (message) } }));
}

void ChannelReport::finished (const JobResult& result)
{
    send (event ("finished", { { "timing", text (result.timing) }, { "parameters", text (result.parameters) }, { "closeUp", text (result.closeUp) } }));
}

void ChannelReport::loadingModule (bool loaded)
{
    send (event (loaded ? "loaded" : "loading", {}));
}

void ChannelReport::failed (ExitCode code, const std::string& message)
{
    send (event ("failed", { { "code", (int) code }, { "message", text (message) } }));
}

void ChannelReader::take (const char* bytes, size_t size, JobNews& news)
{
    pending.append (bytes, size);
    for (auto end = pending.find ('\n'); end != std::string::npos; end = pending.find ('\n'))
    {
        const auto parsed = juce::JSON::parse (juce::String::fromUTF8 (pending.data(), (int) end));
        pending.erase (0, end + 1);
        const auto name = parsed["event"].toString();
        if (name == "started")
        {
            news.frames = (juce::int64) parsed["frames"];
            news.sampleRate = (double) parsed["sampleRate"];
        }
        else if (name == "progress")
            news.framesDone = (juce::int64) parsed["frames"];
        else if (name == "warning")
            news.warnings.push_back (fromVar (parsed["text"]));
        else if (name == "loading" || name == "loaded")
            news.loadingModule = name == "loading";
        else if (name == "finished")
            news.result = JobResult { fromVar (parsed["timing"]), fromVar (parsed["parameters"]), fromVar (parsed["closeUp"]) };
        else if (name == "failed")
            news.failure = fromVar (parsed["message"]);
    }
}
} // namespace plumora::render
