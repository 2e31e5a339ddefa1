// Every sample type of the driver's buffers, in both byte orders, both ways, bit-exact.
#include <algorithm>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "engine/devices/asio_sample_convert.h"

namespace {

// Checks AsioFromFloat and AsioToFloat against byte patterns written out by hand. Each row of
// kCases pairs a little-endian sample type with its big-endian twin, and the first test derives
// the big-endian bytes with Swapped, so one row covers four conversions. The second test sends
// integer samples to float and back, and the third passes type numbers that both functions must
// refuse. Output buffers are filled with marker values beforehand, so samples that were not
// written show up.
struct TypeCase {
  ASIOSampleType lsb, msb;
  std::vector<float> render;       // what the stream hands over
  std::vector<BYTE> renderBytes;   // little-endian bytes it must give
  std::vector<BYTE> captureBytes;  // little-endian bytes the driver gives
  std::vector<float> capture;      // what the stream must take
};

// Reverses the bytes inside each sample of the given size, so {0x00, 0x40} with size 2 becomes
// {0x40, 0x00}. A tail shorter than one sample stays as it is. The size must not be 0, or the loop
// would not advance.
std::vector<BYTE> Swapped(const std::vector<BYTE>& bytes, size_t size) {
  std::vector<BYTE> out = bytes;
  for (size_t i = 0; i + size <= out.size(); i += size) std::reverse(out.begin() + i, out.begin() + i + size);
  return out;
}

std::vector<BYTE> DoubleBytes(std::initializer_list<double> values) {
  std::vector<BYTE> out;
  for (double v : values) {
    BYTE b[8];
    std::memcpy(b, &v, 8);
    out.insert(out.end(), b, b + 8);
  }
  return out;
}

std::vector<BYTE> FloatBytes(std::initializer_list<float> values) {
  std::vector<BYTE> out;
  for (float v : values) {
    BYTE b[4];
    std::memcpy(b, &v, 4);
    out.insert(out.end(), b, b + 4);
  }
  return out;
}

// Integer rows show the scale and the limits: in 16 bits 0.5 is 0x4000 and -1.0 is 0x8000, while
// 1.0 would be 32768 and is held at 0x7FFF. The narrow samples in 32-bit containers sit in the low
// bits with the upper bits zero, so -1.0 in 18 bits is 0x00020000, and on capture the sign comes
// from the sample's own top bit: 0x0000FFFF in 16 bits is -1/32768. Float samples are not limited,
// as -2.0 passes through.
const TypeCase kCases[] = {
    {ASIOSTInt16LSB, ASIOSTInt16MSB, {0.5f, -1.0f, 1.0f, -0.25f},
     {0x00, 0x40, 0x00, 0x80, 0xFF, 0x7F, 0x00, 0xE0},
     {0x00, 0x40, 0x00, 0x80, 0xFF, 0xFF},
     {0.5f, -1.0f, -1.0f / 32768}},
    {ASIOSTInt24LSB, ASIOSTInt24MSB, {0.5f, -1.0f, 1.0f},
     {0x00, 0x00, 0x40, 0x00, 0x00, 0x80, 0xFF, 0xFF, 0x7F},
     {0xFF, 0xFF, 0x7F, 0x01, 0x00, 0x80, 0xFF, 0xFF, 0xFF},
     {8388607.0f / 8388608, -8388607.0f / 8388608, -1.0f / 8388608}},
    {ASIOSTInt32LSB, ASIOSTInt32MSB, {1.0f, -1.0f, 0.5f},
     {0xFF, 0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x40},
     {0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x40},
     {-1.0f, 0.5f}},
    {ASIOSTFloat32LSB, ASIOSTFloat32MSB, {0.1f, -0.7f}, FloatBytes({0.1f, -0.7f}), FloatBytes({0.3f, -2.0f}),
     {0.3f, -2.0f}},
    {ASIOSTFloat64LSB, ASIOSTFloat64MSB, {0.1f, -0.5f}, DoubleBytes({static_cast<double>(0.1f), -0.5}),
     DoubleBytes({0.1, -0.5}), {0.1f, -0.5f}},
    {ASIOSTInt32LSB16, ASIOSTInt32MSB16, {0.5f, -1.0f},
     {0x00, 0x40, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00},
     {0xFF, 0xFF, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00},
     {-1.0f / 32768, 0.5f}},
    {ASIOSTInt32LSB18, ASIOSTInt32MSB18, {0.5f, -1.0f},
     {0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00},
     {0x00, 0x00, 0x02, 0x00, 0xFF, 0xFF, 0x01, 0x00},
     {-1.0f, 131071.0f / 131072}},
    {ASIOSTInt32LSB20, ASIOSTInt32MSB20, {0.5f, -1.0f},
     {0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x08, 0x00},
     {0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x04, 0x00},
     {-1.0f, 0.5f}},
    {ASIOSTInt32LSB24, ASIOSTInt32MSB24, {0.5f, -1.0f},
     {0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 0x80, 0x00},
     {0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x40, 0x00},
     {-1.0f / 8388608, 0.5f}},
};

TEST(AsioSampleConvert, EveryTypeBothOrdersBothWays) {
  for (const TypeCase& c : kCases) {
    const size_t size = static_cast<size_t>(AsioSampleBytes(c.lsb));
    for (ASIOSampleType type : {c.lsb, c.msb}) {
      const bool msb = type == c.msb;
      SCOPED_TRACE(type);
      std::vector<BYTE> driver(c.renderBytes.size(), 0xAA);
      // The last argument counts samples, not bytes.
      ASSERT_TRUE(AsioFromFloat(type, c.render.data(), driver.data(), static_cast<LONG>(c.render.size())));
      EXPECT_EQ(driver, msb ? Swapped(c.renderBytes, size) : c.renderBytes);

      std::vector<BYTE> source = msb ? Swapped(c.captureBytes, size) : c.captureBytes;
      std::vector<float> taken(c.capture.size(), 9.0f);
      ASSERT_TRUE(AsioToFloat(type, source.data(), taken.data(), static_cast<LONG>(taken.size())));
      for (size_t i = 0; i < taken.size(); ++i) {
        // The bits are compared because == on floats would accept 0.0 for -0.0.
        EXPECT_EQ(std::memcmp(&taken[i], &c.capture[i], 4), 0) << i << ": " << taken[i] << " vs " << c.capture[i];
      }
    }
  }
}

// A driver's integer samples taken to float and given back are unchanged, at every width.
TEST(AsioSampleConvert, IntegerSamplesComeBackUnchanged) {
  // A float has a 24-bit significand, so integers of up to 24 bits fit without rounding; the full
  // 32-bit type is not in this list.
  for (ASIOSampleType type : {ASIOSTInt16LSB, ASIOSTInt24LSB, ASIOSTInt32LSB16, ASIOSTInt32LSB18, ASIOSTInt32LSB20,
                              ASIOSTInt32LSB24}) {
    SCOPED_TRACE(type);
    const size_t size = static_cast<size_t>(AsioSampleBytes(type));
    const int bits = type == ASIOSTInt16LSB || type == ASIOSTInt32LSB16 ? 16 : type == ASIOSTInt32LSB18 ? 18
                     : type == ASIOSTInt32LSB20 ? 20 : 24;
    std::vector<int32_t> values;
    // 16-bit types run through all 65536 values. Wider ones step by 61, which still gives about
    // 275000 values at 24 bits.
    for (int64_t v = -(int64_t{1} << (bits - 1)); v < (int64_t{1} << (bits - 1)); v += bits > 16 ? 61 : 1) {
      values.push_back(static_cast<int32_t>(v));
    }
    // Steps of 61 from the minimum miss the maximum at 18, 20 and 24 bits, so it is added here; at
    // 16 bits it is merely a duplicate.
    values.push_back((1 << (bits - 1)) - 1);
    std::vector<BYTE> driver(values.size() * size, 0);
    for (size_t i = 0; i < values.size(); ++i) {
      // Four-byte containers get zero upper bits, as AsioFromFloat writes them: -1 in 18 bits is
      // 0x0003FFFF. A sign-extended value would not compare equal after the round trip.
      const auto u = static_cast<uint32_t>(values[i]) & (size == 4 ? (1u << bits) - 1u : 0xFFFFFFFFu);
      for (size_t b = 0; b < size; ++b) driver[i * size + b] = static_cast<BYTE>(u >> (8 * b));
    }
    // AsioToFloat takes the driver's buffer as writable, so the comparison uses a copy made before
    // the call.
    const std::vector<BYTE> original = driver;
    std::vector<float> taken(values.size());
    ASSERT_TRUE(AsioToFloat(type, driver.data(), taken.data(), static_cast<LONG>(taken.size())));
    std::vector<BYTE> back(driver.size(), 0xAA);
    ASSERT_TRUE(AsioFromFloat(type, taken.data(), back.data(), static_cast<LONG>(taken.size())));
    EXPECT_TRUE(back == original);
  }
}

// A refused type returns false and leaves the destination alone. The 16 bytes have room for two
// samples of the widest format, the 64-bit float.
TEST(AsioSampleConvert, UnlistedTypesTouchNothing) {
  for (ASIOSampleType type : {5, 7, 12, 15, 21, 23, 28, -1}) {
    const float in[2] = {0.5f, -0.5f};
    BYTE driver[16];
    std::memset(driver, 0, sizeof driver);
    EXPECT_FALSE(AsioFromFloat(type, in, driver, 2));
    for (BYTE b : driver) ASSERT_EQ(b, 0);
    float out[2] = {7.0f, 7.0f};
    std::memset(driver, 0x55, sizeof driver);
    EXPECT_FALSE(AsioToFloat(type, driver, out, 2));
    EXPECT_EQ(out[0], 7.0f);
    EXPECT_EQ(out[1], 7.0f);
  }
}

}  // namespace
