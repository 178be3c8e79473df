// The renderer's FFTs, FFTW's: a forward complex transform of one length.
#pragma once

#include <cstddef>

namespace plumora::render
{
// A forward complex FFT of one length, in place on a buffer of its own (interleaved re/im
// pairs, aligned as FFTW's vector code wants). Planned once, when made, by estimate:
// planning by measurement costs more than all the transforms of a render, and its choice,
// so the last bits of the result, would vary from run to run. Made and dropped from any
// thread; one object is used by one thread at a time.
template <typename Real>
class Fft
{
public:
    explicit Fft (size_t length);
    ~Fft();
    Fft (const Fft&) = delete;
    Fft& operator= (const Fft&) = delete;

    size_t size() const { return n; }
    Real* data() { return buffer; } // 2 * size() values, the input and then the output
    void transform();

private:
    size_t n;
    Real* buffer = nullptr;
    void* plan = nullptr;
};

extern template class Fft<double>;
extern template class Fft<float>;
} // namespace plumora::render
