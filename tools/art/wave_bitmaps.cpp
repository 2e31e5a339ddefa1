/*
 * Computes small waveform pictures and returns them as complete bitmap files in memory. The two
 * list functions hand wave functions to WaveBitmap, which plots each into a grid of palette
 * indices; BitmapBytes then packs the grid behind the headers and the palette. Grid rows run from
 * the top, while the file stores them from the bottom.
 */
#include "wave_bitmaps.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

namespace art {

namespace {

// Must stay even, because BitmapBytes reads the pixels of a row in pairs.
constexpr int kWidth = 24;
constexpr int kHeight = 17;
constexpr int kBlack = 0;
constexpr int kWhite = 15;

// The 16 colours of the standard palette, as blue, green, red, 0.
constexpr std::array<std::array<unsigned char, 3>, 16> kPalette = {{{0, 0, 0},       {0, 0, 128},     {0, 128, 0},
                                                                    {0, 128, 128},   {128, 0, 0},     {128, 0, 128},
                                                                    {128, 128, 0},   {192, 192, 192}, {128, 128, 128},
                                                                    {0, 0, 255},     {0, 255, 0},     {0, 255, 255},
                                                                    {255, 0, 0},     {255, 0, 255},   {255, 255, 0},
                                                                    {255, 255, 255}}};

void Put(QByteArray& b, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b.append(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// A 4-bit bitmap file of `pixels` (rows from the top, palette indices).
QByteArray BitmapBytes(const std::vector<std::array<int, kWidth>>& pixels) {
  // Rows fill whole 32-bit units: 24 pixels of 4 bits are 96 bits, exactly 12 bytes.
  const int rowBytes = ((kWidth * 4 + 31) / 32) * 4;
  // Comes to 118, the two headers plus 16 palette entries of four bytes; with 17 rows of 12 bytes
  // the file has 322.
  const uint32_t dataOffset = 14 + 40 + 16 * 4;
  const uint32_t dataSize = static_cast<uint32_t>(rowBytes * kHeight);
  QByteArray b;
  b.append("BM");
  Put(b, dataOffset + dataSize, 4);
  Put(b, 0, 4);
  Put(b, dataOffset, 4);
  Put(b, 40, 4);
  Put(b, kWidth, 4);
  Put(b, kHeight, 4);
  Put(b, 1, 2);
  Put(b, 4, 2);
  Put(b, 0, 4);  // uncompressed
  Put(b, dataSize, 4);
  Put(b, 2835, 4);  // 72 dpi
  Put(b, 2835, 4);
  Put(b, 16, 4);
  Put(b, 0, 4);
  for (const auto& c : kPalette) {
    for (unsigned char v : c) b.append(static_cast<char>(v));
    b.append('\0');
  }
  // Bottom row first.
  for (int y = kHeight - 1; y >= 0; --y) {
    QByteArray row(rowBytes, '\0');
    for (int x = 0; x < kWidth; x += 2) {
      // Two pixels share a byte, the left one in the high half: white then black gives 0xF0.
      row[x / 2] = static_cast<char>((pixels[y][x] << 4) | pixels[y][x + 1]);
    }
    b.append(row);
  }
  return b;
}

// Two periods of `wave` (one period over [0, 1), values -1..1), each column joined to the last.
QByteArray WaveBitmap(const std::function<double(double)>& wave) {
  std::vector<std::array<int, kWidth>> pixels(kHeight);
  // New rows hold zeros, which is the index of black, so the background has to be filled in.
  for (auto& row : pixels) row.fill(kWhite);
  const int middle = kHeight / 2;
  // The zero line is row 8 and the peak 7 rows, so values from -1 to 1 land on rows 15 to 1 and
  // the outermost rows stay white.
  const int peak = middle - 1;
  int previous = -1;
  for (int x = 0; x < kWidth; ++x) {
    // A period spans 12 columns: column 15 gives t = 1.25, which floor folds back to 0.25.
    const double t = 2.0 * x / kWidth;
    const int y = middle - static_cast<int>(std::lround(peak * wave(t - std::floor(t))));
    const int from = previous < 0 ? y : previous;
    // Filling from the last row to this one draws a jump as a vertical line: the square wave goes
    // from row 1 to row 15 in column 6. The first column has no predecessor and gets a single
    // pixel.
    for (int r = std::min(from, y); r <= std::max(from, y); ++r) pixels[r][x] = kBlack;
    previous = y;
  }
  return BitmapBytes(pixels);
}

}  // namespace

std::vector<BitmapFile> ToneWaveBitmaps() {
  const double pi = 3.14159265358979323846;
  return {
      {"effects/tone/tone_sine.bmp", WaveBitmap([pi](double t) { return std::sin(2 * pi * t); })},
      {"effects/tone/tone_square.bmp", WaveBitmap([](double t) { return t < 0.5 ? 1.0 : -1.0; })},
      {"effects/tone/tone_triangle.bmp",
       WaveBitmap([](double t) { return t < 0.25 ? 4 * t : t < 0.75 ? 2 - 4 * t : 4 * t - 4; })},
  };
}

// The sawtooth's fall comes from the column joining: at column 12 the phase returns to 0 and the
// line runs from row 2 down to row 15.
std::vector<BitmapFile> ModulatorWaveBitmaps() {
  const double pi = 3.14159265358979323846;
  return {
      {"effects/modulator/modulator_sine.bmp", WaveBitmap([pi](double t) { return std::sin(2 * pi * t); })},
      {"effects/modulator/modulator_rectangle.bmp", WaveBitmap([](double t) { return t < 0.5 ? 1.0 : -1.0; })},
      {"effects/modulator/modulator_sawtooth.bmp", WaveBitmap([](double t) { return 2 * t - 1; })},
      {"effects/modulator/modulator_triangle.bmp",
       WaveBitmap([](double t) { return t < 0.25 ? 4 * t : t < 0.75 ? 2 - 4 * t : 4 * t - 4; })},
  };
}

}  // namespace art
