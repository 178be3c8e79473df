// What the picture shows, gathered as the audio passes (see Picture.h), then drawn by the
// parts in PictureDrawing.h and written as a PNG.
#include "Picture.h"

#include "PictureDrawing.h"
#include "PngEncoder.h"

namespace plumora::render
{
namespace
{
constexpr double resolutionHz = 0.35;        // the close-up's: resolves 19 cents at 110 Hz
constexpr double overviewResolutionHz = 3.0; // the full spectrum's, where a pixel spans more
constexpr int overviewFrames = 12;
constexpr double louderBy = 1.12; // half a decibel

// Copies `count` samples of a stream from `position` on to or from the ring that holds its
// recent past, in the two runs either side of the ring's end: copy (ring index, run index,
// count).
template <typename Copy>
void inRing (size_t ringLength, int64_t position, int count, const Copy& copy)
{
    const auto at = (size_t) (position % (int64_t) ringLength);
    const auto first = std::min ((size_t) count, ringLength - at);
    copy (at, (size_t) 0, first);
    copy ((size_t) 0, first, (size_t) count - first);
}
} // namespace

PictureAnalysis::PictureAnalysis (double sampleRateIn, int inputChannelsIn, int64_t inputLength, int64_t outputLength,
                                  int outputOffset, int inputLead, bool holdInput)
    : sampleRate (sampleRateIn),
      inputChannels (std::clamp (inputChannelsIn, 1, 2)),
      offset (outputOffset),
      total (std::max (outputLength, inputLength + outputOffset)),
      overviewLength (chooseFrameLength (sampleRateIn, std::max (inputLength, outputLength), overviewResolutionHz)),
      inputSpectrum (sampleRateIn, inputLength, overviewLength, inputChannels, overviewFrames),
      outputSpectrum (sampleRateIn, outputLength, overviewLength, 2, overviewFrames),
      stretch (chooseBandLength (sampleRateIn, outputLength, resolutionHz)),
      hop (stretch / 2),
      stretchSamples ((size_t) (2 + inputChannels))
{
    for (int ch = 0; ch < 2; ++ch)
    {
        if (ch < inputChannels)
            inputLanes.emplace_back (total, offset, inputLength);
        outputLanes.emplace_back (total, 0, outputLength);
    }
    if (holdInput)
    {
        inputRing.resize ((size_t) inputChannels); // each made in place, not copied from one
        for (auto& ring : inputRing)
            ring.resize ((size_t) stretch + (size_t) offset + (size_t) inputLead + (size_t) hop);
    }
}

void PictureAnalysis::addInput (const float* const* channels, int numSamples)
{
    for (size_t ch = 0; ch < inputLanes.size(); ++ch)
        inputLanes[ch].add (channels[ch], inputSeen, numSamples);
    inputSpectrum.add (channels, numSamples);
    for (size_t ch = 0; ch < inputRing.size(); ++ch)
    {
        auto& ring = inputRing[ch];
        const auto skip = std::max (0, numSamples - (int) ring.size()); // what the ring would not keep
        inRing (ring.size(), inputSeen + skip, numSamples - skip, [&] (size_t ringAt, size_t runAt, size_t count) {
            std::copy_n (channels[ch] + skip + runAt, count, ring.begin() + (long) ringAt);
        });
    }
    inputSeen += numSamples;
}

void PictureAnalysis::addOutput (const float* const* channels, int numSamples)
{
    for (size_t ch = 0; ch < 2; ++ch)
        outputLanes[ch].add (channels[ch], outputSeen, numSamples);
    outputSpectrum.add (channels, numSamples);

    for (int done = 0; done < numSamples;)
    {
        const auto position = outputSeen + done;
        const auto segmentEnd = (position / hop + 1) * hop;
        const auto take = (int) std::min<int64_t> (numSamples - done, segmentEnd - position);
        for (int ch = 0; ch < 2; ++ch)
            segmentEnergy += dotProduct (channels[ch] + done, channels[ch] + done, (size_t) take);
        done += take;
        if (position + take < segmentEnd)
            continue;
        // A stretch closes. Only a clearly louder one replaces the one held, so steady audio
        // is not copied out again for every hair of a difference.
        const auto energy = previousSegmentEnergy + segmentEnergy;
        if (segmentEnd >= stretch && energy > bestEnergy * louderBy)
        {
            bestEnergy = energy;
            bestStart = segmentEnd - stretch;
            if (! inputRing.empty())
                holdInputOf (bestStart, stretch);
        }
        previousSegmentEnergy = segmentEnergy;
        segmentEnergy = 0.0;
    }
    outputSeen += numSamples;
}

void PictureAnalysis::holdInputOf (int64_t windowStart, int length)
{
    // The input under this stretch of the output, still in its ring; silence before the
    // input begins and after it ends.
    const auto ringLength = (int64_t) inputRing[0].size();
    const auto start = windowStart - offset;
    const auto from = std::max ({ start, (int64_t) 0, inputSeen - ringLength });
    const auto to = std::min (start + length, inputSeen);
    for (size_t ch = 0; ch < inputRing.size(); ++ch)
    {
        auto& held = stretchSamples[2 + ch];
        held.assign ((size_t) length, 0.0f);
        if (from < to)
            inRing (inputRing[ch].size(), from, (int) (to - from), [&] (size_t ringAt, size_t runAt, size_t count) {
                std::copy_n (inputRing[ch].begin() + (long) ringAt, count, held.begin() + (from - start) + (long) runAt);
            });
    }
}

int PictureAnalysis::stretchLength() const
{
    // A render shorter than one stretch: the close-up takes all of it.
    return bestStart < 0 ? (int) std::min<int64_t> (outputSeen, stretch) : stretch;
}

int64_t PictureAnalysis::stretchStart() const
{
    return bestStart < 0 ? outputSeen - stretchLength() : bestStart;
}

bool PictureAnalysis::readStretch (AudioSource& source, Source which, std::string& error)
{
    if (which == input && ! inputRing.empty())
        return true; // held as it passed
    const auto length = stretchLength();
    const auto start = stretchStart() - (which == input ? offset : 0);
    const auto end = start + length;
    const auto from = std::min (std::max<int64_t> (start, 0), end);
    const auto to = std::max (from, std::min (end, source.numFrames()));
    std::array<float*, 2> at {};
    for (int ch = 0; ch < source.numChannels(); ++ch)
    {
        auto& samples = stretchSamples[(size_t) (which == input ? 2 + ch : ch)];
        samples.assign ((size_t) length, 0.0f); // silence where the stretch lies outside the file
        at[(size_t) ch] = samples.data() + (from - start);
    }
    return from == to || (source.seek (from, error) && source.read (at.data(), (int) (to - from), error));
}

juce::Image PictureAnalysis::draw (const PictureText& text)
{
    if (! inputRing.empty() && bestStart < 0) // a render shorter than one stretch: none held yet
        holdInputOf (stretchStart(), stretchLength());
    inputRing = {};
    const auto wholeInput = drawing::meanSpectrum (inputSpectrum.finish());
    const auto outputSpectra = outputSpectrum.finish();
    const auto closeUp = drawing::measureCloseUp (sampleRate, stretchSamples, overviewLength, wholeInput);
    reading = closeUp.reading;
    stretchSamples = {}; // back to the heap before the image takes its own

    // Opaque: the picture has no use for an alpha channel.
    juce::Image image (juce::Image::RGB, pictureWidth, pictureHeight, false, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.fillAll (juce::Colour (drawing::background));
    const auto page = drawing::pageLayout();
    drawing::drawHeader (g, page.header, text);
    drawing::drawWaveforms (g, page.waveform, inputLanes, outputLanes, (double) total / sampleRate);
    drawing::drawFullSpectrum (g, page.spectrum, { &wholeInput, &outputSpectra[0], &outputSpectra[1] });
    drawing::drawCloseUp (g, page.closeUp, closeUp);
    return image;
}

std::vector<uint8_t> encodePng (const juce::Image& image)
{
    // Opaque RGB, as draw() makes it, in JUCE's byte order: blue first except on Apple's.
    if (image.getFormat() != juce::Image::RGB)
        return {};
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    return encodeRgbPng (pixels.getLinePointer (0), image.getWidth(), image.getHeight(), pixels.lineStride,
                         juce::PixelRGB::indexB == 0);
}
} // namespace plumora::render
