// Constant tables of MPEG audio layer II: allocation tables, rates, scale factors, quantizer
// coefficients and the filterbank window.
#pragma once

#include <cstdint>

// One allocation entry: entry 0 of a subband holds the code width in `bits`; entries 1.. describe
// the quantizers (group 3: three codes per granule; group 1: one grouped code).
struct Layer2AllocEntry {
  int32_t steps;
  int32_t bits;
  int32_t group;
  int32_t quant;
};

struct Layer2AllocTable {
  Layer2AllocEntry entry[32][16];
};
static_assert(sizeof(Layer2AllocTable) == 8192);

// A built-in row: subband, allocation index and the entry.
struct Layer2AllocRow {
  int32_t subband, index, steps, bits, group, quant;
};

// Rows of table `number` (0-4), their count through `count`; null for an unknown number.
const Layer2AllocRow* AllocTableRows(int number, int* count);
// Copies table `number` into `table` (which the caller zeroed) and returns its sblimit, -1 when unknown.
int LoadAllocTable(int number, Layer2AllocTable* table);

// Sampling frequencies in kHz by [version][index].
extern const double kMp2SampleRateKhz[2][3];
// Bit rates in kbit/s by [version][layer - 1][index].
extern const int kMp2BitRates[2][3][15];
// Scale factors 2^(1 - i/3) for i < 63, and 1e-20 for the unused index 63.
extern const double kMp2ScaleFactors[64];

// Quantizer classes: steps, encoder coefficients A/B and decoder coefficients C/D.
constexpr int kMp2QuantClasses = 17;
extern const int kMp2QuantSteps[kMp2QuantClasses];
extern const double kMp2QuantA[kMp2QuantClasses];
extern const double kMp2QuantB[kMp2QuantClasses];
extern const double kMp2DequantC[kMp2QuantClasses];
extern const double kMp2DequantD[kMp2QuantClasses];

// The synthesis window in units of 2^-16; the standard's window D is this rounded to 9 decimals and
// the analysis window C is D / 32 rounded to 9 decimals.
extern const int32_t kMp2WindowUnits[512];
// Rounds to 9 decimal places, halves away from zero.
double RoundTo9Decimals(double value);
