// plumora-artwork: paints the window's artwork and writes it as a PNG.
//
//   plumora-artwork --out resources/PLUMORA.png

#include "ArtworkPainter.h"

#include <iostream>

namespace
{
constexpr int usageError = 2;
constexpr int writeError = 1;

/** The file named by "--out FILE" or "--out=FILE", or an empty string. */
juce::String findOutputPath (const juce::ArgumentList& arguments)
{
    const auto index = arguments.indexOfOption ("--out");

    if (index < 0)
        return {};

    const auto option = arguments[index];

    if (option.text.containsChar ('='))
        return option.getLongOptionValue();

    if (index + 1 < arguments.size() && ! arguments[index + 1].isOption())
        return arguments[index + 1].text;

    return {};
}

bool writePng (const juce::Image& image, const juce::File& file)
{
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
    const auto out = findOutputPath (juce::ArgumentList (argc, argv));

    if (out.isEmpty())
    {
        std::cerr << "usage: plumora-artwork --out <file.png>" << std::endl;
        return usageError;
    }

    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (out);

    // Checked before painting, which takes a moment.
    if (! file.getParentDirectory().createDirectory() || ! writePng (plumora::artwork::paintArtwork(), file))
    {
        std::cerr << "plumora-artwork: could not write " << file.getFullPathName() << std::endl;
        return writeError;
    }

    return 0;
}
