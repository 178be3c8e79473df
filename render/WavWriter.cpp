#include "WavWriter.h"

#include <sndfile.h>

#include <vector>

namespace plumora::render
{
namespace
{
constexpr int chunkFrames = 16384;
}

bool writeWav (TemporaryFile& file, const juce::AudioBuffer<float>& audio, double sampleRate, bool floatSamples,
               std::string& error)
{
    SF_INFO info {};
    info.samplerate = (int) sampleRate;
    info.channels = audio.getNumChannels();
    info.format = SF_FORMAT_WAV | (floatSamples ? SF_FORMAT_FLOAT : SF_FORMAT_PCM_24);

    // The TemporaryFile keeps the descriptor and closes it.
    SNDFILE* out = sf_open_fd (file.descriptor(), SFM_WRITE, &info, SF_FALSE);
    if (out == nullptr)
    {
        error = "cannot write the output: " + std::string (sf_strerror (nullptr));
        return false;
    }
    sf_command (out, SFC_SET_CLIPPING, nullptr, SF_TRUE);

    const auto channels = audio.getNumChannels();
    std::vector<float> interleaved ((size_t) (chunkFrames * channels));
    bool ok = true;
    for (int start = 0; start < audio.getNumSamples() && ok; start += chunkFrames)
    {
        const auto frames = std::min (chunkFrames, audio.getNumSamples() - start);
        for (int ch = 0; ch < channels; ++ch)
        {
            const auto* in = audio.getReadPointer (ch, start);
            for (int i = 0; i < frames; ++i)
                interleaved[(size_t) (i * channels + ch)] = in[i];
        }
        ok = sf_writef_float (out, interleaved.data(), frames) == frames;
    }

    if (! ok)
        error = "cannot write the output: " + std::string (sf_strerror (out));
    if (sf_close (out) != 0 && ok)
    {
        error = "cannot write the output: could not finish the file";
        ok = false;
    }
    return ok;
}
} // namespace plumora::render
