/*
 * Draws a percentage bar on stderr by rewriting one terminal line with carriage returns, and wipes
 * that line when the object is destroyed.
 */
#include "ProgressBar.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace plumora::render
{
namespace
{
constexpr double longRenderSeconds = 20.0; // shorter files render in a blink
constexpr int barWidth = 40;
constexpr int fullPercent = 100;
} // namespace

ProgressBar::ProgressBar (double audioSeconds)
    : enabled (audioSeconds >= longRenderSeconds && isatty (STDERR_FILENO) != 0)
{
}

ProgressBar::~ProgressBar()
{
    // Nothing was drawn while the percentage is still -1, so there is nothing to wipe. The drawn
    // line takes 63 columns, which the 72 blanks cover.
    if (enabled && shownPercent >= 0)
    {
        // Clear the bar so the next line starts clean.
        std::fprintf (stderr, "\r%*s\r", barWidth + 32, "");
        std::fflush (stderr);
    }
}

void ProgressBar::update (double fraction)
{
    if (! enabled)
        return;
    const auto percent = std::clamp ((int) (fraction * fullPercent), 0, fullPercent);
    if (percent != shownPercent)
        draw (percent);
}

void ProgressBar::draw (int percent)
{
    shownPercent = percent;
    // Rounds down, so the bar fills only at 100: 99 % gives 39 of 40 marks.
    const auto filled = percent * barWidth / fullPercent;
    const std::string bar = std::string ((size_t) filled, '#') + std::string ((size_t) (barWidth - filled), '-');
    std::fprintf (stderr, "\rplumora-render [%s] %3d %%", bar.c_str(), percent);
    std::fflush (stderr);
}
} // namespace plumora::render
