// The progress line, a single render's bar and a batch's line: see ProgressBar.h.
#include "ProgressBar.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <unistd.h>
#include <utility>

namespace plumora::render
{
namespace
{
// Turns a render's fraction or a batch's totals into one line of text; a bar also draws it on
// stderr. Its update() reduces the fraction to a whole percent and passes text on only when that
// percent changes. The flag that show() sets tells clear(), which the line's destructor calls too,
// whether there is anything to erase.
constexpr double longRenderSeconds = 20.0; // shorter files render in a blink
constexpr int barWidth = 40;
constexpr int fullPercent = 100;
constexpr long secondsPerMinute = 60, secondsPerHour = 3600;

// Rounds before splitting, so 59.6 seconds gives 1:00 rather than 0:60, and 3725 gives 1:02:05.
// Negative times count as zero.
std::string clockText (double seconds)
{
    const auto whole = (long) std::lround (std::max (0.0, seconds));
    std::array<char, 32> text {};
    if (whole >= secondsPerHour)
        std::snprintf (text.data(), text.size(), "%ld:%02ld:%02ld", whole / secondsPerHour, whole / secondsPerMinute % secondsPerMinute, whole % secondsPerMinute);
    else
        std::snprintf (text.data(), text.size(), "%ld:%02ld", whole / secondsPerMinute, whole % secondsPerMinute);
    return text.data();
}
} // namespace

ProgressLine::ProgressLine() : terminal (isatty (STDERR_FILENO) != 0) {}

void ProgressLine::show (const std::string& text)
{
    if (! terminal)
        return;
    // Back to the first column, then erase to the end, so a shorter text leaves nothing of a
    // longer one.
    std::fprintf (stderr, "\r\033[K%s", text.c_str());
    std::fflush (stderr);
    shown = true;
}

void ProgressLine::clear()
{
    if (! std::exchange (shown, false))
        return;
    std::fprintf (stderr, "\r\033[K");
    std::fflush (stderr);
}

ProgressBar::ProgressBar (double audioSeconds) : enabled (audioSeconds >= longRenderSeconds && line.onTerminal()) {}

void ProgressBar::update (double fraction)
{
    const auto percent = std::clamp ((int) (fraction * fullPercent), 0, fullPercent);
    // shownPercent starts at -1, so 0 % is drawn too.
    if (! enabled || percent == shownPercent)
        return;
    shownPercent = percent;
    const auto filled = (size_t) (percent * barWidth / fullPercent);
    std::array<char, 96> text {};
    std::snprintf (text.data(), text.size(), "plumora-render [%s%s] %3d %%", std::string (filled, '#').c_str(), std::string (barWidth - filled, '-').c_str(), percent);
    line.show (text.data());
}

std::string batchProgressText (size_t filesDone, size_t files, double audioDone, double audio, double elapsed)
{
    auto text = "plumora-render: " + std::to_string (filesDone) + " of " + std::to_string (files) + " files, " + clockText (audioDone)
                + " of " + clockText (audio) + " of audio";
    // The audio still to do, at the pace so far: 70 of 480 seconds done in 10 gives 10 * 410 / 70,
    // shown as 0:59. The first test also keeps the division from zero.
    if (audioDone > 0.0 && audioDone < audio)
        text += ", about " + clockText (elapsed * (audio - audioDone) / audioDone) + " left";
    return text;
}
} // namespace plumora::render
