/*
 * Checks RealFft and InterleavedFft against a discrete Fourier transform summed term by term.
 * Seeded noise goes through both the fast transform and DirectBin, and the bins are compared
 * within tolerances that depend on the length. RealFft is also run back through its inverse, on
 * shifted buffers, and through its own internal buffers, where results must match exactly.
 * InterleavedFft is tested forward only, one channel at a time within shared arrays. Both must
 * refuse bad shapes in Init and accept a good one afterwards.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <map>
#include <random>
#include <vector>

#include "common/dsp/fft.h"

namespace {

using Cd = std::complex<double>;
constexpr double kPi = 3.14159265358979323846;

// The standard fixes the output of mt19937, and the same seed repeats the same samples within a
// run, so each test can regenerate its input.
std::vector<double> Noise(size_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> uniform(-1.0, 1.0);
  std::vector<double> x(n);
  for (auto& v : x) v = uniform(random);
  return x;
}

// exp(-2 pi i p / n) for p = 0 .. n-1, in long double.
const std::vector<std::complex<long double>>& Twiddles(size_t n) {
  // Tables are built once per length and shared by all bins. References into a std::map survive
  // later insertions, so a returned table stays valid when another length is added.
  static std::map<size_t, std::vector<std::complex<long double>>> tables;
  auto& table = tables[n];
  // The lookup inserts an empty vector for a new length, and emptiness is the sign that the table
  // still has to be filled.
  if (table.empty()) {
    table.resize(n);
    for (size_t p = 0; p < n; ++p) {
      const long double angle = -2.0L * kPi * static_cast<long double>(p) / static_cast<long double>(n);
      table[p] = {std::cos(angle), std::sin(angle)};
    }
  }
  return table;
}

// Bin k of the DFT of x, summed directly in long double.
Cd DirectBin(const std::vector<Cd>& x, size_t k, size_t stride = 1, size_t channel = 0) {
  // The stride is the number of interleaved channels: with stride 2 and channel 1, sample 3 stands
  // at index 7. The defaults read a plain array.
  const size_t n = x.size() / stride;
  const auto& twiddles = Twiddles(n);
  std::complex<long double> sum = 0;
  for (size_t j = 0; j < n; ++j) {
    const Cd v = x[j * stride + channel];
    // The factor repeats every n steps, so the product j * k is folded back into the table. For n
    // = 8, j = 3 and k = 5 use entry 15 % 8 = 7.
    sum += std::complex<long double>(v.real(), v.imag()) * twiddles[(j * k) % n];
  }
  return Cd(static_cast<double>(sum.real()), static_cast<double>(sum.imag()));
}

// The bins to check: all of them for short lengths, a spread of them (with DC and Nyquist) for long.
std::vector<size_t> BinsToCheck(size_t n) {
  std::vector<size_t> bins;
  // The direct sum costs n products per bin. At 65536 points the full half spectrum would take
  // over two billion, while the nine chosen bins need about 590 thousand.
  if (n <= 1024) {
    for (size_t k = 0; k <= n / 2; ++k) bins.push_back(k);
  } else {
    for (size_t k : {size_t(0), size_t(1), size_t(2), size_t(3), n / 8 + 5, n / 4 - 1, n / 3, n / 2 - 1, n / 2}) bins.push_back(k);
  }
  return bins;
}

template <typename T>
void CheckRealLength(size_t n, double tolerance) {
  // The buffer is split: n/2+1 real parts, then n/2+1 imaginary parts. For n = 8 the reals are at
  // 0 to 4 and the imaginaries at 5 to 9, which is why n samples need n + 2 places.
  RealFft<T> fft;
  ASSERT_TRUE(fft.Init(n)) << n;
  const std::vector<double> source = Noise(n, static_cast<unsigned>(n));
  std::vector<T> data(n + 2, T(7));  // the two tail values must not matter
  for (size_t j = 0; j < n; ++j) data[j] = static_cast<T>(source[j]);
  std::vector<Cd> x(n);
  // The reference input is read back from data after rounding to T, so the float run is not
  // charged with the error of converting its input.
  for (size_t j = 0; j < n; ++j) x[j] = static_cast<double>(data[j]);
  fft.Forward(data.data());
  const size_t half = n / 2 + 1;
  // Errors of a correct transform grow like sqrt(log n) relative to the spectrum's rms, sqrt(n/3).
  const double scale = std::sqrt(static_cast<double>(n) / 3.0) * tolerance;
  for (size_t k : BinsToCheck(n)) {
    const Cd expected = DirectBin(x, k);
    EXPECT_NEAR(data[k], expected.real(), scale) << "n " << n << " bin " << k;
    EXPECT_NEAR(data[half + k], expected.imag(), scale) << "n " << n << " bin " << k;
  }
  // The DC part must be exactly zero, while Nyquist is allowed rounding error.
  EXPECT_EQ(data[half], T(0)) << "DC has no imaginary part";
  EXPECT_NEAR(data[n + 1], T(0), scale) << "Nyquist has no imaginary part";

  // The inverse ignores what stands in the imaginary parts of DC and Nyquist.
  data[half] = T(123);
  data[n + 1] = T(-45);
  fft.Inverse(data.data());
  // The samples return at their original size, so Inverse applies the factor 1/n itself.
  for (size_t j = 0; j < n; ++j) ASSERT_NEAR(data[j], x[j].real(), tolerance * 4) << "n " << n << " sample " << j;
}

TEST(RealFft, MatchesTheDirectTransformAndComesBackForEveryLength) {
  for (size_t n = 2; n <= 65536; n *= 2) {
    SCOPED_TRACE(n);
    // The allowance grows with the logarithm of the length, as rounding builds up over the passes:
    // for float about 3.2e-6 at n = 2 and 3.2e-5 at 65536.
    CheckRealLength<float>(n, 2e-6 * std::log2(static_cast<double>(n) + 1));
    CheckRealLength<double>(n, 1e-14 * std::log2(static_cast<double>(n) + 1));
  }
}

TEST(RealFft, RefusesLengthsThatAreNotPowersOfTwo) {
  RealFft<float> fft;
  // 1 is refused although it is a power of two, so the shortest length is 2. After a refusal Size
  // is 0, and the same object can still be set up.
  for (size_t n : {size_t(0), size_t(1), size_t(3), size_t(1000), size_t(1025)}) {
    EXPECT_FALSE(fft.Init(n)) << n;
    EXPECT_EQ(fft.Size(), 0u);
  }
  EXPECT_TRUE(fft.Init(1024));
  EXPECT_EQ(fft.Size(), 1024u);
}

TEST(RealFft, SplitLayoutOfKnownSignals) {
  constexpr size_t n = 16;
  RealFft<float> fft;
  ASSERT_TRUE(fft.Init(n));
  // A cosine on bin 3 is real n/2 at bin 3; a sine on bin 5 is imaginary -n/2 at bin 5.
  std::vector<float> data(n + 2, 0.0f);
  for (size_t j = 0; j < n; ++j)
    data[j] = static_cast<float>(std::cos(2 * kPi * 3 * j / n) + std::sin(2 * kPi * 5 * j / n) + 0.25);
  fft.Forward(data.data());
  const size_t half = n / 2 + 1;
  for (size_t k = 0; k < half; ++k) {
    // For n = 16 the cosine gives 8 in the real part of bin 3, the offset 0.25 gives 4 in bin 0,
    // and the sine gives -8 in the imaginary part of bin 5.
    const double re = k == 3 ? n / 2.0 : (k == 0 ? 0.25 * n : 0.0);
    const double im = k == 5 ? -(n / 2.0) : 0.0;
    EXPECT_NEAR(data[k], re, 1e-5) << k;
    EXPECT_NEAR(data[half + k], im, 1e-5) << k;
  }
}

TEST(RealFft, ABufferOfAnotherAlignmentGivesTheSameResult) {
  constexpr size_t n = 4096;
  RealFft<float> fft;
  ASSERT_TRUE(fft.Init(n));
  const std::vector<double> source = Noise(n, 3);
  std::vector<float> aligned(n + 2), shifted(n + 3);
  // The second copy starts one float later, so the transform sees the same samples at an address 4
  // bytes further into its allocation. Equality here is exact, which means alignment may not
  // change even the rounding.
  for (size_t j = 0; j < n; ++j) aligned[j] = shifted[j + 1] = static_cast<float>(source[j]);
  fft.Forward(aligned.data());
  fft.Forward(shifted.data() + 1);
  for (size_t k = 0; k < n + 2; ++k) ASSERT_EQ(aligned[k], shifted[k + 1]) << k;
  fft.Inverse(aligned.data());
  fft.Inverse(shifted.data() + 1);
  for (size_t j = 0; j < n; ++j) ASSERT_EQ(aligned[j], shifted[j + 1]) << j;
}

// Input/ForwardInput and Bins/InverseBins, the road without copies, give Forward's and Inverse's
// values exactly (Inverse's once scaled by 1/n), and also ignore the DC and Nyquist imaginary parts.
TEST(RealFft, TheRoadWithoutCopiesGivesTheSameValues) {
  for (size_t n : {size_t(2), size_t(64), size_t(8192)}) {
    SCOPED_TRACE(n);
    RealFft<double> fft;
    ASSERT_TRUE(fft.Init(n));
    const std::vector<double> source = Noise(n, 11);
    std::vector<double> split(n + 2);
    std::copy(source.begin(), source.end(), split.begin());
    fft.Forward(split.data());
    std::copy(source.begin(), source.end(), fft.Input());
    // These bins come as interleaved pairs, real then imaginary, unlike the split layout that
    // Forward leaves in its buffer.
    const double* bins = fft.ForwardInput();
    const size_t half = n / 2 + 1;
    for (size_t k = 0; k < half; ++k) {
      ASSERT_EQ(bins[2 * k], split[k]) << k;
      ASSERT_EQ(bins[2 * k + 1], split[half + k]) << k;
    }
    for (size_t k = 0; k < half; ++k) {
      // Scaling each bin by its own factor gives the inverse a new spectrum, so it cannot pass by
      // handing back the samples still in a buffer.
      split[k] *= 0.5 + static_cast<double>(k);
      split[half + k] *= 0.25 - static_cast<double>(k);
    }
    // Nonzero values go into both copies of the spectrum, since the loop below carries them over
    // to Bins.
    split[half] = 3;
    split[n + 1] = -9;
    double* own = fft.Bins();
    for (size_t k = 0; k < half; ++k) {
      own[2 * k] = split[k];
      own[2 * k + 1] = split[half + k];
    }
    const double* unscaled = fft.InverseBins();
    // The values are copied out before Inverse runs on the same object, so the comparison does not
    // depend on what that call does to the internal buffer.
    std::vector<double> back(unscaled, unscaled + n);
    fft.Inverse(split.data());
    // n is a power of two, so 1/n and the product are exact and equality can be demanded.
    for (size_t j = 0; j < n; ++j) ASSERT_EQ(back[j] * (1.0 / static_cast<double>(n)), split[j]) << j;
  }
}

TEST(InterleavedFft, EachChannelIsTransformedOnItsOwn) {
  for (size_t channels : {size_t(1), size_t(2), size_t(6)}) {
    for (size_t n : {size_t(2), size_t(64), size_t(1024)}) {
      SCOPED_TRACE(testing::Message() << channels << " channels, n " << n);
      InterleavedFft fft;
      ASSERT_TRUE(fft.Init(n, channels));
      const std::vector<double> real = Noise(n * channels, static_cast<unsigned>(n + channels));
      const std::vector<double> imag = Noise(n * channels, static_cast<unsigned>(n * 7 + channels));
      std::vector<Cd> realInput(n * channels), complexInput(n * channels);
      for (size_t i = 0; i < n * channels; ++i) {
        realInput[i] = real[i];
        complexInput[i] = Cd(real[i], imag[i]);
      }
      // A real input needs only bins 0 to n/2 per channel, because the upper ones are conjugates
      // of the lower; a complex input needs all n.
      std::vector<Cd> realOut((n / 2 + 1) * channels), complexOut(n * channels);
      fft.ForwardReal(real.data(), realOut.data());
      fft.ForwardComplex(complexInput.data(), complexOut.data());
      const double tolerance = 1e-12 * n;
      for (size_t c = 0; c < channels; ++c) {
        for (size_t k = 0; k < n; ++k) {
          // One DirectBin call picks a single channel out of the shared array, so leakage from a
          // neighbouring channel would appear as an error.
          const Cd expected = DirectBin(complexInput, k, channels, c);
          ASSERT_NEAR(std::abs(complexOut[k * channels + c] - expected), 0.0, tolerance) << "complex bin " << k;
          if (k <= n / 2) {
            const Cd expectedReal = DirectBin(realInput, k, channels, c);
            ASSERT_NEAR(std::abs(realOut[k * channels + c] - expectedReal), 0.0, tolerance) << "real bin " << k;
          }
        }
      }
      // The inputs are kept.
      for (size_t i = 0; i < n * channels; ++i) ASSERT_EQ(complexInput[i], Cd(real[i], imag[i]));
    }
  }
}

TEST(InterleavedFft, ArraysOfAnyAlignmentGiveTheSameResult) {
  constexpr size_t n = 4096, channels = 2;
  InterleavedFft fft;
  ASSERT_TRUE(fft.Init(n, channels));
  const std::vector<double> source = Noise(n * channels, 17);
  std::vector<double> first(n * channels + 1), second(n * channels + 1);
  std::copy(source.begin(), source.end(), first.begin());
  std::copy(source.begin(), source.end(), second.begin() + 1);
  std::vector<Cd> a((n / 2 + 1) * channels + 1), b((n / 2 + 1) * channels + 1);
  fft.ForwardReal(first.data(), a.data());
  // The output starts one double into b, in the middle of a complex value, and the spare element
  // at the end of b makes room for the shift.
  fft.ForwardReal(second.data() + 1, reinterpret_cast<Cd*>(reinterpret_cast<double*>(b.data()) + 1));
  const double* shifted = reinterpret_cast<const double*>(b.data()) + 1;
  const double* plain = reinterpret_cast<const double*>(a.data());
  // Compared as plain doubles, with a tolerance rather than equality, so this transform may round
  // differently when the alignment changes.
  for (size_t i = 0; i < 2 * (n / 2 + 1) * channels; ++i) ASSERT_NEAR(plain[i], shifted[i], 1e-9) << i;
}

TEST(InterleavedFft, RefusesBadShapes) {
  InterleavedFft fft;
  EXPECT_FALSE(fft.Init(1000, 2));
  // A valid length does not make up for zero channels; both arguments have to be good.
  EXPECT_FALSE(fft.Init(1024, 0));
  EXPECT_TRUE(fft.Init(1024, 2));
  EXPECT_EQ(fft.Channels(), 2u);
}

}  // namespace
