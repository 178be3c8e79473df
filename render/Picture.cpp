// What the picture shows, gathered as the audio passes (see Picture.h), then drawn by
// the parts in PictureDrawing.h and written as a PNG.
#include "Picture.h"

#include "PictureDrawing.h"
#include "PngEncoder.h"

#include <cmath>

namespace plumora::render
{
namespace
{
constexpr double resolutionHz = 0.35;        // the close-up's: resolves 19 cents at 110 Hz
constexpr double overviewResolutionHz = 3.0; // the full spectrum's, where a pixel spans more
constexpr int overviewFrames = 12;
constexpr double louderBy = 1.12; // half a decibel
constexpr int rgbBytes = 3;

// JUCE keeps an RGB pixel's bytes in the platform's order, blue first except on Apple's.
bool pixelsAreBlueFirst()
{
    juce::PixelRGB pixel {};
    pixel.setARGB (0xff, 1, 2, 3);
    return *reinterpret_cast<const juce::uint8*> (&pixel) == 3;
}
} // namespace

PictureAnalysis::Columns::Columns (int columns, int64_t total, int64_t offsetIn, int64_t length)
    : from ((size_t) columns), to ((size_t) columns), low ((size_t) columns, 0.0f), high ((size_t) columns, 0.0f)
{
    // Column x covers the samples whose place lies in its share of the whole; a column
    // narrower than a sample still shows the one under it.
    for (int x = 0; x < columns; ++x)
    {
        const auto a = (int64_t) ((double) x * (double) total / columns) - offsetIn;
        const auto b = (int64_t) ((double) (x + 1) * (double) total / columns) - offsetIn;
        from[(size_t) x] = std::max<int64_t> (a, 0);
        to[(size_t) x] = std::min (std::max (b, a + 1), length);
    }
}

void PictureAnalysis::Columns::add (const float* samples, int64_t start, int numSamples)
{
    const auto end = start + numSamples;
    while (cursor < from.size() && to[cursor] <= start)
        ++cursor;
    for (auto x = cursor; x < from.size() && from[x] < end; ++x)
    {
        const auto a = std::max (from[x], start);
        const auto b = std::min (to[x], end);
        if (a >= b)
            continue;
        const auto range = juce::FloatVectorOperations::findMinAndMax (samples + (a - start), (int) (b - a));
        const auto first = a == from[x];
        low[x] = first ? range.getStart() : std::min (low[x], range.getStart());
        high[x] = first ? range.getEnd() : std::max (high[x], range.getEnd());
    }
}

PictureAnalysis::PictureAnalysis (double sampleRateIn, int inputChannelsIn, int64_t inputLengthIn, int64_t outputLengthIn,
                                  int outputOffset, int inputLead, bool holdInput)
    : sampleRate (sampleRateIn),
      inputChannels (std::clamp (inputChannelsIn, 1, 2)),
      inputLength (inputLengthIn),
      outputLength (outputLengthIn),
      offset (outputOffset),
      overviewLength (chooseFrameLength (sampleRateIn, std::max (inputLengthIn, outputLengthIn), overviewResolutionHz)),
      inputSpectrum (sampleRateIn, inputLengthIn, overviewLength, inputChannels, overviewFrames),
      outputSpectrum (sampleRateIn, outputLengthIn, overviewLength, 2, overviewFrames),
      stretch (chooseBandLength (sampleRateIn, outputLengthIn, resolutionHz)),
      hop (stretch / 2),
      holding (holdInput)
{
    const auto total = std::max (outputLength, inputLength + offset);
    const auto columns = drawing::waveColumns();
    for (int ch = 0; ch < 2; ++ch)
    {
        inputLanes.emplace_back (columns, total, offset, inputLength);
        outputLanes.emplace_back (columns, total, 0, outputLength);
    }
    if (holding)
    {
        // Each made in place: a vector to copy from would touch as much memory again.
        inputRing.resize ((size_t) inputChannels);
        for (auto& ring : inputRing)
            ring.resize ((size_t) stretch + (size_t) offset + (size_t) inputLead + (size_t) hop);
    }
}

namespace
{
// Writes `count` samples into a ring at `position` (any count up to the ring's length).
void writeRing (std::vector<float>& ring, int64_t position, const float* samples, int count)
{
    const auto length = (int64_t) ring.size();
    const auto at = (size_t) (position % length);
    const auto first = std::min ((size_t) count, ring.size() - at);
    std::copy (samples, samples + first, ring.begin() + (long) at);
    std::copy (samples + first, samples + count, ring.begin());
}

// Reads `count` samples from a ring starting at `position`.
void readRing (const std::vector<float>& ring, int64_t position, float* out, int count)
{
    const auto length = (int64_t) ring.size();
    const auto at = (size_t) (position % length);
    const auto first = std::min ((size_t) count, ring.size() - at);
    std::copy (ring.begin() + (long) at, ring.begin() + (long) (at + first), out);
    std::copy (ring.begin(), ring.begin() + (long) ((size_t) count - first), out + first);
}
} // namespace

void PictureAnalysis::addInput (const float* const* channels, int numSamples)
{
    for (int ch = 0; ch < inputChannels; ++ch)
        inputLanes[(size_t) ch].add (channels[ch], inputSeen, numSamples);
    inputSpectrum.add (channels, numSamples);

    const auto ringLength = holding ? (int) inputRing[0].size() : 0;
    for (int done = 0; ringLength > 0 && done < numSamples;)
    {
        const auto take = std::min (numSamples - done, ringLength);
        for (int ch = 0; ch < inputChannels; ++ch)
            writeRing (inputRing[(size_t) ch], inputSeen + done, channels[ch] + done, take);
        done += take;
    }
    inputSeen += numSamples;
}

void PictureAnalysis::addOutput (const float* const* channels, int numSamples)
{
    for (int ch = 0; ch < 2; ++ch)
        outputLanes[(size_t) ch].add (channels[ch], outputSeen, numSamples);
    outputSpectrum.add (channels, numSamples);

    int done = 0;
    while (done < numSamples)
    {
        const auto position = outputSeen + done;
        const auto segmentEnd = (position / hop + 1) * hop;
        const auto take = (int) std::min<int64_t> (numSamples - done, segmentEnd - position);
        for (int ch = 0; ch < 2; ++ch)
        {
            const auto* samples = channels[ch] + done;
            segmentEnergy += dotProduct (samples, samples, (size_t) take);
        }
        done += take;
        if (position + take == segmentEnd)
        {
            if (segmentEnd >= stretch)
                closeWindow (segmentEnd - stretch);
            previousSegmentEnergy = segmentEnergy;
            segmentEnergy = 0.0;
        }
    }
    outputSeen += numSamples;
}

void PictureAnalysis::closeWindow (int64_t windowStart)
{
    // Only a clearly louder stretch replaces the one held, so steady audio is not copied
    // out again for every hair of a difference.
    const auto energy = previousSegmentEnergy + segmentEnergy;
    if (energy <= bestEnergy * louderBy)
        return;
    bestEnergy = energy;
    bestStart = windowStart;
    if (holding)
        holdInputOf (windowStart, stretch);
}

void PictureAnalysis::holdInputOf (int64_t windowStart, int length)
{
    // The input that lies under this stretch of the output, still in its ring, goes where
    // draw() reads the stretch's input; silence before the input begins and after it ends.
    const auto ringLength = (int64_t) inputRing[0].size();
    const auto from = std::max ({ windowStart - offset, (int64_t) 0, inputSeen - ringLength });
    const auto to = std::min (windowStart - offset + length, inputSeen);
    const auto channels = stretchChannels();
    for (size_t ch = 0; ch < inputRing.size(); ++ch)
    {
        auto* held = channels[2 + ch];
        std::fill (held, held + length, 0.0f);
        if (from < to)
            readRing (inputRing[ch], from, held + (from - (windowStart - offset)), (int) (to - from));
    }
}

PictureAnalysis::Stretch PictureAnalysis::closeUpStretch() const
{
    // A render shorter than one stretch: the close-up takes all of it.
    const auto length = bestStart < 0 ? (int) std::min<int64_t> (outputSeen, stretch) : stretch;
    const auto start = bestStart < 0 ? outputSeen - length : bestStart;
    return { start, start - offset, length };
}

bool readStretch (AudioSource& source, int64_t start, int length, float* const* channels, std::string& error)
{
    const auto end = start + length;
    const auto from = std::min (std::max<int64_t> (start, 0), end);
    const auto to = std::max (from, std::min (end, source.numFrames()));
    std::array<float*, 2> at {};
    for (int ch = 0; ch < source.numChannels(); ++ch)
    {
        std::fill (channels[ch], channels[ch] + (from - start), 0.0f);
        std::fill (channels[ch] + (to - start), channels[ch] + length, 0.0f);
        at[(size_t) ch] = channels[ch] + (from - start);
    }
    return from == to || (source.seek (from, error) && source.read (at.data(), (int) (to - from), error));
}

std::vector<float*> PictureAnalysis::stretchChannels()
{
    const auto length = (size_t) closeUpStretch().length;
    const auto channels = (size_t) inputChannels + 2;
    if (stretchMemory.size() != channels * length)
        stretchMemory.assign (channels * length, 0.0f);
    std::vector<float*> pointers (channels);
    for (size_t ch = 0; ch < channels; ++ch)
        pointers[ch] = stretchMemory.data() + ch * length;
    return pointers;
}

juce::Image PictureAnalysis::draw (const PictureText& text)
{
    const auto stretchLength = closeUpStretch().length;
    const auto channels = stretchChannels(); // the ones the caller filled
    const std::vector<const float*> stretchOutput { channels[0], channels[1] };
    const std::vector<const float*> stretchInput (channels.begin() + 2, channels.end());
    if (holding && bestStart < 0) // a render shorter than one stretch: no stretch was held yet
        holdInputOf (closeUpStretch().outputStart, stretchLength);

    const auto inputSpectra = inputSpectrum.finish();
    const auto outputSpectra = outputSpectrum.finish();
    const auto wholeInput = drawing::meanSpectrum (inputSpectra);
    const auto closeUp = drawing::measureCloseUp (sampleRate, stretchInput, stretchOutput, stretchLength, overviewLength, wholeInput);
    reading = closeUp.reading;

    // Opaque: the picture has no use for an alpha channel.
    juce::Image image (juce::Image::RGB, pictureWidth, pictureHeight, false, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.fillAll (juce::Colour (drawing::background));

    const auto page = drawing::pageLayout();
    drawing::drawHeader (g, page.header, text);
    const auto lane = [] (const Columns& c) { return drawing::Lane { c.low, c.high, c.from, c.to }; };
    const auto total = std::max (outputLength, inputLength + offset);
    drawing::drawWaveforms (g, page.waveform, { lane (inputLanes[0]), lane (inputLanes[(size_t) (inputChannels - 1)]) },
                            { lane (outputLanes[0]), lane (outputLanes[1]) }, (double) total / sampleRate);
    drawing::drawFullSpectrum (g, page.spectrum, { &wholeInput, &outputSpectra[0], &outputSpectra[1] });
    drawing::drawCloseUp (g, page.closeUp, closeUp);
    return image;
}

std::vector<uint8_t> encodePng (const juce::Image& image)
{
    // RGB pixels, the format draw() makes (opaque, so nothing to unpremultiply); any
    // other is converted first.
    if (image.getFormat() != juce::Image::RGB)
        return encodePng (image.convertedToFormat (juce::Image::RGB));
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    if (pixels.pixelStride != rgbBytes)
        return {};
    return encodeRgbPng (pixels.getLinePointer (0), image.getWidth(), image.getHeight(), pixels.lineStride, pixelsAreBlueFirst());
}
} // namespace plumora::render
