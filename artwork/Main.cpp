// plumora-artwork: paints the window's artwork and writes it as a PNG.
//
//   plumora-artwork --out resources/PLUMORA.png

#include "ArtworkPainter.h"

#include <iostream>

namespace
{
constexpr int usageError = 2;
constexpr int writeError = 1;

bool writePng (const juce::Image& image, const juce::File& file)
{
    if (! file.getParentDirectory().createDirectory())
        return false;

    // FileOutputStream appends to an existing file, so start from an empty one.
    juce::FileOutputStream stream (file);

    if (! stream.openedOk() || ! stream.setPosition (0) || stream.truncate().failed())
        return false;

    juce::PNGImageFormat png;
    return png.writeImageToStream (image, stream) && stream.getStatus().wasOk();
}
} // namespace

int main (int argc, char* argv[])
{
    const juce::ArgumentList arguments (argc, argv);
    const auto outIndex = arguments.indexOfOption ("--out");
    const auto out = juce::isPositiveAndBelow (outIndex + 1, arguments.size())
                         ? arguments[outIndex + 1].text
                         : arguments.getValueForOption ("--out"); // --out=file

    if (out.isEmpty())
    {
        std::cerr << "usage: plumora-artwork --out <file.png>" << std::endl;
        return usageError;
    }

    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (out);

    if (! writePng (plumora::artwork::paintArtwork(), file))
    {
        std::cerr << "plumora-artwork: could not write " << file.getFullPathName() << std::endl;
        return writeError;
    }

    return 0;
}
