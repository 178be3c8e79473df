// The renderer's spectra: streamed overviews of whole files, and close-ups of one band.
// FFTW plans by estimate, so a render gives the same picture every time.
#include "FrequencyAnalysis.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <cstdio>

namespace plumora::render
{
namespace
{
constexpr double pi = 3.141592653589793;
constexpr size_t zeroPadding = 4;
constexpr int minFrameLength = 256;
constexpr int maxFrameLength = 1 << 18;  // 5.5 s at 48 kHz: finer than any detune step needs
constexpr double logFloor = 1.0e-30;     // keeps log() finite on silent bins
constexpr double flatParabola = 1.0e-12; // below this the peak is flat: take the bin itself

// The band's decimation: the decimated rate spans eight times the band, and four cascaded
// running sums (a sinc^4 response) keep what folds into it 70 dB down.
constexpr double decimatedRatePerBand = 8.0;
constexpr int boxcarStages = 4;
constexpr int minDecimatedLength = 64;

// A Hann-windowed frame's amplitude scale (the window's coherent gain is 1/2).
double frameScale (size_t length)
{
    return 4.0 / (double) length;
}

// The Hann window of the last length asked for: a picture's spectra share one length.
const std::vector<float>& hannWindow (size_t length)
{
    static std::vector<float> window;
    if (window.size() != length)
    {
        window.resize (length);
        for (size_t i = 0; i < length; ++i)
            window[i] = (float) (0.5 - 0.5 * std::cos (2.0 * pi * (double) i / (double) length));
    }
    return window;
}
} // namespace

double dotProduct (const float* __restrict a, const float* __restrict b, size_t count)
{
    // One running sum would make every product wait for the one before.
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

    // Four running sums of `decimation` samples in a row are one filter, whose taps are
    // the sums' convolution (a running sum over the taps so far, each new tap gaining one
    // and losing one), symmetric, and scaled here by the sums' gain less the one sample in
    // `decimation` that decimating keeps.
    std::vector<double> taps (1, 1.0);
    for (int stage = 0; stage < boxcarStages && decimation > 1; ++stage)
    {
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
    const auto gain = std::pow ((double) decimation, boxcarStages - 1);
    std::vector<float> scaledTaps (taps.size());
    std::transform (taps.begin(), taps.end(), scaledTaps.begin(), [gain] (double tap) { return (float) (tap / gain); });

    // Windowed and shifted down, so the band sits around 0 Hz, by two oscillators turned one
    // step a sample (in double precision, so they drift by far less than a float holds);
    // padded with silence either side, so that each kept output is one whole dot product.
    const auto decimated = (n + boxcarStages * (decimation - 1) + decimation - 1) / decimation;
    const auto pad = taps.size() - 1;
    std::vector<float> re (decimated * decimation + taps.size()), im (re.size());
    const auto shiftStep = std::polar (1.0, -2.0 * pi * centreHz / sampleRate);
    const auto windowStep = std::polar (1.0, 2.0 * pi / (double) n);
    std::complex<double> shift = 1.0, window = 1.0;
    for (size_t i = 0; i < n; ++i)
    {
        const auto value = (double) samples[i] * (0.5 - 0.5 * window.real()) * shift;
        re[pad + i] = (float) value.real();
        im[pad + i] = (float) value.imag();
        shift *= shiftStep;
        window *= windowStep;
    }

    // Only every `decimation`-th output is kept.
    const auto fftLength = std::bit_ceil (decimated) * zeroPadding;
    const std::unique_ptr<fftwf_complex, decltype (&fftwf_free)> buffer (fftwf_alloc_complex (fftLength), &fftwf_free);
    auto* data = buffer.get();
    std::fill_n (&data[0][0], 2 * fftLength, 0.0f);
    for (size_t m = 0; m < decimated; ++m)
    {
        data[m][0] = (float) dotProduct (scaledTaps.data(), re.data() + m * decimation, taps.size());
        data[m][1] = (float) dotProduct (scaledTaps.data(), im.data() + m * decimation, taps.size());
    }
    auto* plan = fftwf_plan_dft_1d ((int) fftLength, data, data, FFTW_FORWARD, FFTW_ESTIMATE);
    fftwf_execute (plan);
    fftwf_destroy_plan (plan);

    const auto scale = frameScale (n);
    spectrum.binHz = sampleRate / (double) (decimation * fftLength);
    const auto reach = (long) std::ceil (halfBandHz / spectrum.binHz);
    spectrum.startHz = centreHz - (double) reach * spectrum.binHz;
    spectrum.power.resize ((size_t) (2 * reach + 1));
    for (long k = -reach; k <= reach; ++k)
    {
        const auto* bin = data[(size_t) ((k + (long) fftLength) % (long) fftLength)];
        // The sums' droop towards the band's edges, taken out again.
        auto droop = 1.0;
        if (decimation > 1 && k != 0)
        {
            const auto x = pi * (double) k * spectrum.binHz / sampleRate;
            droop = std::pow (std::sin (x * (double) decimation) / ((double) decimation * std::sin (x)), 2 * boxcarStages);
        }
        const auto binRe = (double) bin[0] * scale, binIm = (double) bin[1] * scale;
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
    const auto best = (size_t) (std::max_element (power.begin() + (long) first, power.begin() + (long) last + 1) - power.begin());

    // A parabola through the log powers around the peak finds it between bins.
    const auto a = std::log (power[best - 1] + logFloor);
    const auto b = std::log (power[best] + logFloor);
    const auto c = std::log (power[best + 1] + logFloor);
    const auto denominator = a - 2.0 * b + c;
    const auto offset = std::abs (denominator) > flatParabola ? 0.5 * (a - c) / denominator : 0.0;
    return startHz + ((double) best + offset) * binHz;
}

StreamingSpectrum::StreamingSpectrum (double sampleRateIn, int64_t totalSamples, int frameLength, int channelsIn, int maxFrames)
    : sampleRate (sampleRateIn),
      length (frameLength),
      channels (std::clamp (channelsIn, 1, 2)),
      hop (frameLength / 2),
      available (totalSamples >= frameLength ? (totalSamples - frameLength) / hop + 1 : 1),
      window (hannWindow ((size_t) frameLength))
{
    frames = (int) std::min<int64_t> (available, maxFrames);
    for (auto& slot : slots)
        slot.reset (fftwf_alloc_complex ((size_t) length));
    plan.reset (fftwf_plan_dft_1d (length, slots[0].get(), slots[0].get(), FFTW_FORWARD, FFTW_ESTIMATE));
    for (auto& p : power)
        p.assign ((size_t) length / 2 + 1, 0.0);
}

int64_t StreamingSpectrum::frameStart (int frame) const
{
    return (frames > 1 ? (int64_t) std::llround ((double) frame * (double) (available - 1) / (frames - 1)) : 0) * hop;
}

void StreamingSpectrum::add (const float* const* input, int numSamples)
{
    // Frames start at least a hop apart and span two hops: at most two are in flight.
    const auto end = position + numSamples;
    for (auto f = done; f < frames && frameStart (f) < end; ++f)
    {
        const auto start = frameStart (f);
        auto* data = slots[(size_t) f % 2].get();
        if (start >= position) // it begins here
            std::fill_n (&data[0][0], 2 * length, 0.0f);
        const auto to = std::min (start + length, end);
        for (auto i = std::max (start, position); i < to; ++i)
            for (int ch = 0; ch < channels; ++ch)
                data[i - start][ch] = input[ch][i - position] * window[(size_t) (i - start)];
        if (start + length <= end)
            transform (f);
    }
    position = end;
}

void StreamingSpectrum::transform (int frame)
{
    // The channels as the real and the imaginary part, told apart again by the transform's
    // symmetry: bin k of the first is (z + conj m) / 2 and of the second (z - conj m) / 2i,
    // with z bin k and m its mirror. The halves, the scale and the average are one factor.
    auto* data = slots[(size_t) frame % 2].get();
    fftwf_execute_dft (plan.get(), data, data);
    const auto n = (size_t) length;
    const auto factor = 0.25 * frameScale (n) * frameScale (n) / frames;
    for (size_t k = 0; k <= n / 2; ++k)
    {
        const auto mirror = k == 0 ? 0 : n - k; // bin 0 is its own mirror
        const auto zr = (double) data[k][0], zi = (double) data[k][1];
        const auto mr = (double) data[mirror][0], mi = (double) data[mirror][1];
        power[0][k] += ((zr + mr) * (zr + mr) + (zi - mi) * (zi - mi)) * factor;
        if (channels == 2)
            power[1][k] += ((zr - mr) * (zr - mr) + (zi + mi) * (zi + mi)) * factor;
    }
    done = frame + 1;
}

std::vector<Spectrum> StreamingSpectrum::finish()
{
    // Frames cut short by the end of the stream count as zero-padded ones.
    for (auto f = done; f < frames && frameStart (f) < position; ++f)
        transform (f);
    std::vector<Spectrum> spectra ((size_t) channels);
    for (size_t ch = 0; ch < spectra.size(); ++ch)
        spectra[ch] = { 0.0, sampleRate / length, std::move (power[ch]) };
    slots = {};
    plan.reset();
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
