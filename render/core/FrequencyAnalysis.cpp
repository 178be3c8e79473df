// The renderer's spectra: streamed overviews of whole files, and close-ups of one band.
#include "FrequencyAnalysis.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <utility>

namespace plumora::render
{
namespace
{
constexpr double pi = 3.141592653589793;
constexpr int zeroPadding = 4;
constexpr int minFrameLength = 256;
constexpr int maxFrameLength = 1 << 18; // 5.5 s at 48 kHz: finer than any detune step needs
constexpr double hannCoherentGain = 0.5;
constexpr double logFloor = 1.0e-30;     // keeps log() finite on silent bins
constexpr double flatParabola = 1.0e-12; // below this the peak is flat: take the bin itself

// The band's decimation: the decimated rate spans eight times the band, and four
// cascaded running sums (a sinc^4 response) keep what folds into it 70 dB down.
constexpr double decimatedRatePerBand = 8.0;
constexpr int boxcarStages = 4;
constexpr int minDecimatedLength = 64;
constexpr int oscillatorRefresh = 1024; // samples between exact angles: the rotation table's length

double hann (size_t i, size_t length)
{
    return 0.5 - 0.5 * std::cos (2.0 * pi * (double) i / (double) length);
}

size_t nextPowerOfTwo (size_t n)
{
    size_t p = 1;
    while (p < n)
        p <<= 1;
    return p;
}

// The band's transforms, each on a length that repeats for every band of a picture: the
// plan of the last length asked for is kept, one per thread.
Fft<double>& bandFft (size_t length)
{
    thread_local std::unique_ptr<Fft<double>> plan;
    if (plan == nullptr || plan->size() != length)
    {
        plan.reset();
        plan = std::make_unique<Fft<double>> (length);
    }
    return *plan;
}
} // namespace

double dotProduct (const float* __restrict a, const float* __restrict b, size_t count)
{
    // In several partial sums, so the compiler can keep them in vector registers: one
    // running sum would make every product wait for the one before.
    constexpr size_t lanes = 16;
    std::array<float, lanes> partial {};
    size_t i = 0;
    for (; i + lanes <= count; i += lanes)
        for (size_t k = 0; k < lanes; ++k)
            partial[k] += a[i + k] * b[i + k];
    float total = 0.0f;
    for (const auto p : partial)
        total += p;
    for (; i < count; ++i)
        total += a[i] * b[i];
    return total;
}

int chooseFrameLength (double sampleRate, int64_t numSamples, double resolutionHz)
{
    int length = minFrameLength;
    while ((double) length * resolutionHz < sampleRate && (int64_t) length * 2 <= numSamples && length < maxFrameLength)
        length *= 2;
    return length;
}

int chooseBandLength (double sampleRate, int64_t numSamples, double resolutionHz)
{
    const auto wanted = (int64_t) std::ceil (sampleRate / resolutionHz);
    return (int) std::clamp<int64_t> (std::min (wanted, numSamples), minFrameLength, maxFrameLength) / 2 * 2;
}

Spectrum measureBand (const float* samples, int numSamples, double sampleRate, double centreHz, double halfBandHz)
{
    Spectrum spectrum;
    if (numSamples <= 0 || halfBandHz <= 0.0)
        return spectrum;

    const auto n = (size_t) numSamples;
    const auto decimation = (size_t) std::clamp ((int) std::floor (sampleRate / (decimatedRatePerBand * halfBandHz)), 1,
                                                 std::max (1, numSamples / minDecimatedLength));

    // Windowed and shifted down: the band now sits around 0 Hz. Each block's oscillators
    // start from an exact angle and step through a table of exact rotations, so no
    // sample waits for the one before: real and imaginary parts are kept apart and
    // multiplied out by hand, which the compiler turns into plain vector code.
    const auto filteredLength = n + boxcarStages * (decimation - 1);
    std::vector<float> re (n), im (n);
    const auto shiftAngle = -2.0 * pi * centreHz / sampleRate;
    const auto windowAngle = 2.0 * pi / (double) n;
    const auto block = std::min (n, (size_t) oscillatorRefresh);
    std::vector<double> shiftStepRe (block), shiftStepIm (block), windowStepRe (block), windowStepIm (block);
    for (size_t j = 0; j < block; ++j)
    {
        shiftStepRe[j] = std::cos (shiftAngle * (double) j);
        shiftStepIm[j] = std::sin (shiftAngle * (double) j);
        windowStepRe[j] = std::cos (windowAngle * (double) j);
        windowStepIm[j] = std::sin (windowAngle * (double) j);
    }
    for (size_t begin = 0; begin < n; begin += block)
    {
        const auto shiftRe = std::cos (shiftAngle * (double) begin), shiftIm = std::sin (shiftAngle * (double) begin);
        const auto windowRe = std::cos (windowAngle * (double) begin), windowIm = std::sin (windowAngle * (double) begin);
        const auto count = std::min (block, n - begin);
        const auto* in = samples + begin;
        auto* outRe = re.data() + begin;
        auto* outIm = im.data() + begin;
        for (size_t j = 0; j < count; ++j)
        {
            const auto cosine = windowRe * windowStepRe[j] - windowIm * windowStepIm[j];
            const auto value = (double) in[j] * (0.5 - 0.5 * cosine);
            outRe[j] = (float) (value * (shiftRe * shiftStepRe[j] - shiftIm * shiftStepIm[j]));
            outIm[j] = (float) (value * (shiftRe * shiftStepIm[j] + shiftIm * shiftStepRe[j]));
        }
    }

    // Four running sums of `decimation` samples in a row are one filter whose taps are
    // the sums' own convolution; only every `decimation`-th output is needed, so each is
    // worked out directly as a dot product with those taps.
    std::vector<double> taps (1, 1.0);
    for (int stage = 0; stage < boxcarStages && decimation > 1; ++stage)
    {
        // A running sum over the taps so far: each new tap gains one and loses one.
        std::vector<double> longer (taps.size() + decimation - 1, 0.0);
        double sum = 0.0;
        for (size_t k = 0; k < longer.size(); ++k)
        {
            sum += k < taps.size() ? taps[k] : 0.0;
            sum -= k >= decimation && k - decimation < taps.size() ? taps[k - decimation] : 0.0;
            longer[k] = sum;
        }
        taps = std::move (longer);
    }

    // Reversed, so each output walks forward through taps and samples alike, and scaled
    // down by the sums' gain (decimation^4 at 0 Hz, less the one sample in `decimation`
    // that decimating keeps), so floats hold them comfortably.
    const auto gain = std::pow ((double) decimation, boxcarStages - 1);
    std::vector<float> reversedTaps (taps.size());
    for (size_t j = 0; j < taps.size(); ++j)
        reversedTaps[taps.size() - 1 - j] = (float) (taps[j] / gain);

    const auto decimated = (filteredLength + decimation - 1) / decimation;
    const auto fftLength = nextPowerOfTwo (decimated) * zeroPadding;
    auto& fft = bandFft (fftLength);
    auto* data = fft.data();
    std::fill (data, data + 2 * fftLength, 0.0);
    const auto tapCount = taps.size();
    for (size_t m = 0; m < decimated; ++m)
    {
        // Output m at sample m * decimation: taps j over samples m * decimation - j, here
        // as reversed tap r over sample first + r.
        const auto at = m * decimation;
        const auto first = (long) at - (long) tapCount + 1; // the sample under reversed tap 0
        const auto from = (size_t) std::max (0L, -first);
        const auto to = std::min (tapCount, (size_t) ((long) n - first));
        if (from >= to)
            continue;
        const auto offset = (size_t) (first + (long) from);
        data[2 * m] = dotProduct (reversedTaps.data() + from, re.data() + offset, to - from);
        data[2 * m + 1] = dotProduct (reversedTaps.data() + from, im.data() + offset, to - from);
    }
    fft.transform();

    const auto scale = 1.0 / ((double) n * hannCoherentGain / 2.0);
    const auto binHz = sampleRate / (double) (decimation * fftLength);
    const auto reach = (long) std::ceil (halfBandHz / binHz);
    spectrum.binHz = binHz;
    spectrum.startHz = centreHz - (double) reach * binHz;
    spectrum.power.resize ((size_t) (2 * reach + 1));
    for (long k = -reach; k <= reach; ++k)
    {
        const auto index = (size_t) ((k + (long) fftLength) % (long) fftLength);
        const auto binRe = data[2 * index] * scale;
        const auto binIm = data[2 * index + 1] * scale;
        // The sums' droop towards the band's edges, taken out again.
        auto droop = 1.0;
        if (decimation > 1 && k != 0)
        {
            const auto x = pi * (double) k * binHz / sampleRate;
            droop = std::pow (std::sin (x * (double) decimation) / ((double) decimation * std::sin (x)), 2 * boxcarStages);
        }
        spectrum.power[(size_t) (k + reach)] = (binRe * binRe + binIm * binIm) / std::max (droop, logFloor);
    }
    return spectrum;
}

double Spectrum::powerAt (double hz) const
{
    const auto position = (hz - startHz) / binHz;
    if (power.size() < 2 || position < 0.0 || position >= (double) power.size() - 1.0)
        return 0.0;
    const auto below = (size_t) position;
    const auto fraction = position - (double) below;
    return power[below] * (1.0 - fraction) + power[below + 1] * fraction;
}

double Spectrum::peakFrequency (double lowHz, double highHz) const
{
    if (power.size() < 3)
        return 0.0;
    const auto first = std::max<size_t> (1, (size_t) std::max (0.0, (lowHz - startHz) / binHz));
    const auto last = std::min (power.size() - 2, (size_t) std::max (0.0, (highHz - startHz) / binHz));
    if (first >= last)
        return 0.0;
    auto best = first;
    for (auto k = first; k <= last; ++k)
        if (power[k] > power[best])
            best = k;

    // A parabola through the log powers around the peak finds it between bins.
    const auto a = std::log (power[best - 1] + logFloor);
    const auto b = std::log (power[best] + logFloor);
    const auto c = std::log (power[best + 1] + logFloor);
    const auto denominator = a - 2.0 * b + c;
    const auto offset = std::abs (denominator) > flatParabola ? 0.5 * (a - c) / denominator : 0.0;
    return startHz + ((double) best + offset) * binHz;
}

FrameTransform::FrameTransform (int frameLength) : window ((size_t) frameLength), plan ((size_t) frameLength)
{
    for (size_t i = 0; i < window.size(); ++i)
        window[i] = (float) hann (i, (size_t) frameLength);
}

StreamingSpectrum::StreamingSpectrum (double sampleRateIn, int64_t totalSamples, std::shared_ptr<FrameTransform> transformIn,
                                      int channelsIn, int maxFramesIn)
    : sampleRate (sampleRateIn),
      transform (std::move (transformIn)),
      frameLength (transform->length()),
      channels (std::clamp (channelsIn, 1, 2)),
      hop (frameLength / 2)
{
    available = totalSamples >= frameLength ? (totalSamples - frameLength) / hop + 1 : 1;
    frames = (int) std::min<int64_t> (available, maxFramesIn);
    for (auto& p : power)
        p.assign ((size_t) frameLength / 2 + 1, 0.0);
}

void StreamingSpectrum::add (const float* const* input, int numSamples)
{
    const auto end = position + numSamples;
    // Frames that begin in this stretch start capturing.
    while (nextFrame < frames)
    {
        const auto index = frames > 1 ? (int64_t) std::llround ((double) nextFrame * (double) (available - 1) / (frames - 1)) : 0;
        const auto start = index * hop;
        if (start >= end)
            break;
        Capture capture;
        capture.start = start;
        for (int ch = 0; ch < channels; ++ch)
            capture.samples[(size_t) ch].reserve ((size_t) frameLength);
        inFlight.push_back (std::move (capture));
        ++nextFrame;
    }

    for (auto& capture : inFlight)
    {
        const auto from = std::max (capture.start, position);
        const auto to = std::min (capture.start + frameLength, end);
        for (int ch = 0; ch < channels && from < to; ++ch)
            capture.samples[(size_t) ch].insert (capture.samples[(size_t) ch].end(), input[ch] + (from - position), input[ch] + (to - position));
    }
    position = end;

    for (auto it = inFlight.begin(); it != inFlight.end();)
    {
        if ((int) it->samples[0].size() == frameLength)
        {
            finishFrame (*it);
            it = inFlight.erase (it);
        }
        else
            ++it;
    }
}

void StreamingSpectrum::finishFrame (Capture& capture)
{
    // Two real channels in one complex transform: the first as the real part, the
    // second as the imaginary part, told apart again by the transform's symmetry.
    auto* data = transform->plan.data();
    std::fill (data, data + 2 * (size_t) frameLength, 0.0f);
    for (int ch = 0; ch < channels; ++ch)
        for (size_t i = 0; i < capture.samples[(size_t) ch].size(); ++i)
            data[2 * i + (size_t) ch] = capture.samples[(size_t) ch][i] * transform->window[i];
    transform->plan.transform();

    // Bin k of the first channel is (z + conj m) / 2 and of the second (z - conj m) / 2i,
    // with z bin k of the transform and m its mirror; the halves, the amplitude scale and
    // the average over frames are one factor on each power.
    const auto n = (size_t) frameLength;
    const auto scale = 1.0 / ((double) frameLength * hannCoherentGain / 2.0);
    const auto factor = 0.25 * scale * scale / frames;
    auto* first = power[0].data();
    auto* second = power[1].data();
    for (size_t k = 0; k <= n / 2; ++k)
    {
        const auto mirror = k == 0 ? 0 : n - k; // bin 0 is its own mirror
        const auto zr = (double) data[2 * k], zi = (double) data[2 * k + 1];
        const auto mr = (double) data[2 * mirror], mi = (double) data[2 * mirror + 1];
        first[k] += ((zr + mr) * (zr + mr) + (zi - mi) * (zi - mi)) * factor;
        if (channels == 2)
            second[k] += ((zr - mr) * (zr - mr) + (zi + mi) * (zi + mi)) * factor;
    }
    ++framesDone;
}

std::vector<Spectrum> StreamingSpectrum::finish()
{
    // Frames cut short by the end of the stream still count, as zero-padded ones.
    for (auto& capture : inFlight)
    {
        for (int ch = 0; ch < channels; ++ch)
            capture.samples[(size_t) ch].resize ((size_t) frameLength, 0.0f);
        finishFrame (capture);
    }
    inFlight.clear();

    std::vector<Spectrum> spectra ((size_t) channels);
    for (int ch = 0; ch < channels; ++ch)
    {
        spectra[(size_t) ch].binHz = sampleRate / frameLength;
        spectra[(size_t) ch].power = std::move (power[(size_t) ch]);
    }
    // The transform's memory goes back, once no other spectrum holds it, for whatever
    // comes next.
    transform.reset();
    return spectra;
}

std::string oneDecimal (double value)
{
    constexpr double tenths = 10.0;
    std::array<char, 32> text {};
    // Adding zero turns a rounded -0.0 into +0.0.
    std::snprintf (text.data(), text.size(), "%.1f", std::round (value * tenths) / tenths + 0.0);
    return text.data();
}
} // namespace plumora::render
