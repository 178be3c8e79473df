// The FFTW plans behind Fft, in double and single precision.
#include "Fft.h"

#include <fftw3.h>

#include <algorithm>
#include <mutex>
#include <new>

namespace plumora::render
{
namespace
{
// FFTW's planner, and making and dropping plans, are not safe from two threads at once.
std::mutex& plannerLock()
{
    static std::mutex lock;
    return lock;
}

template <typename Real>
struct Fftw;

template <>
struct Fftw<double>
{
    static double* allocate (size_t n) { return fftw_alloc_real (n); }
    static void release (double* p) { fftw_free (p); }
    static void* plan (int n, double* data)
    {
        auto* complex = reinterpret_cast<fftw_complex*> (data);
        return fftw_plan_dft_1d (n, complex, complex, FFTW_FORWARD, FFTW_ESTIMATE);
    }
    static void execute (void* p) { fftw_execute (static_cast<fftw_plan> (p)); }
    static void destroy (void* p) { fftw_destroy_plan (static_cast<fftw_plan> (p)); }
};

template <>
struct Fftw<float>
{
    static float* allocate (size_t n) { return fftwf_alloc_real (n); }
    static void release (float* p) { fftwf_free (p); }
    static void* plan (int n, float* data)
    {
        auto* complex = reinterpret_cast<fftwf_complex*> (data);
        return fftwf_plan_dft_1d (n, complex, complex, FFTW_FORWARD, FFTW_ESTIMATE);
    }
    static void execute (void* p) { fftwf_execute (static_cast<fftwf_plan> (p)); }
    static void destroy (void* p) { fftwf_destroy_plan (static_cast<fftwf_plan> (p)); }
};
} // namespace

template <typename Real>
Fft<Real>::Fft (size_t length) : n (length), buffer (Fftw<Real>::allocate (2 * length))
{
    if (buffer == nullptr)
        throw std::bad_alloc();
    // Planning by estimate leaves the buffer alone; it is cleared so a first transform
    // never reads what the allocator left there.
    std::fill (buffer, buffer + 2 * n, Real {});
    const std::scoped_lock lock (plannerLock());
    plan = Fftw<Real>::plan ((int) n, buffer);
    if (plan == nullptr)
    {
        Fftw<Real>::release (buffer);
        throw std::bad_alloc();
    }
}

template <typename Real>
Fft<Real>::~Fft()
{
    {
        const std::scoped_lock lock (plannerLock());
        Fftw<Real>::destroy (plan);
    }
    Fftw<Real>::release (buffer);
}

template <typename Real>
void Fft<Real>::transform()
{
    Fftw<Real>::execute (plan);
}

template class Fft<double>;
template class Fft<float>;
} // namespace plumora::render
