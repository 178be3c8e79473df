#pragma once

// What stderr shows while a render or a batch runs: one line, redrawn in place, drawn
// only when stderr is a terminal, so scripts, logs and tests never see it.
#include <cstddef>
#include <string>

namespace plumora::render
{
class ProgressLine
{
public:
    ProgressLine();
    ~ProgressLine() { clear(); }
    ProgressLine (const ProgressLine&) = delete;
    ProgressLine& operator= (const ProgressLine&) = delete;

    bool onTerminal() const { return terminal; }
    void show (const std::string& text); // in place of what the line showed
    void clear();                        // so that the next line printed starts clean

private:
    bool terminal;
    bool shown = false;
};

// A single render's bar, "plumora-render [####----]  40 %", for a render long enough to
// wait for; cleared when it goes.
class ProgressBar
{
public:
    explicit ProgressBar (double audioSeconds);
    void update (double fraction);

private:
    ProgressLine line;
    bool enabled;
    int shownPercent = -1;
};

// A batch's line: "plumora-render: 2 of 8 files, 1:10 of 8:00 of audio, about 0:05 left".
std::string batchProgressText (size_t filesDone, size_t files, double audioDone, double audio, double elapsed);
} // namespace plumora::render
