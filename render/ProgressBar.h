#pragma once

namespace plumora::render
{
// A one-line bar on stderr, drawn only when stderr is a terminal and the render is long
// enough to wait for; silent in scripts, logs and tests.
class ProgressBar
{
public:
    explicit ProgressBar (double audioSeconds);
    ~ProgressBar();
    ProgressBar (const ProgressBar&) = delete;
    ProgressBar& operator= (const ProgressBar&) = delete;
    ProgressBar (ProgressBar&&) = delete;
    ProgressBar& operator= (ProgressBar&&) = delete;

    void update (double fraction);

private:
    void draw (int percent);

    bool enabled = false;
    int shownPercent = -1;
};
} // namespace plumora::render
