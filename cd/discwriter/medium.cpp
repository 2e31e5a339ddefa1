/*
 * Translates the kit's medium and feature masks into the interface's codes and bits. The kBits
 * table serves the lookups in both directions, with Known filtering entries by version, while
 * BestWritableMedium follows a preference order of its own. Nothing here keeps state or calls the
 * kit.
 */
#include "cd/discwriter/medium.h"

#include <algorithm>

#include "common/cd/disc_writer.h"

namespace discwriter {

namespace {

using namespace disc_writer;

// Several bits may share one code, so going from code to bits can yield more than one bit.
struct BitCode {
  int32_t bit;
  int32_t code;
};
// In bit order; 8, 16 and 32 are the double-density CD forms.
constexpr BitCode kBits[] = {{0x1, kMediumCdRom},    {0x2, kMediumCdR},       {0x4, kMediumCdRw},
                             {0x8, kMediumCdRom},    {0x10, kMediumCdR},      {0x20, kMediumCdRw},
                             {0x40, kMediumDvdRom},  {0x80, kMediumDvdR},     {0x100, kMediumDvdRw},
                             {0x200, kMediumDvdPlusR}, {0x400, kMediumDvdPlusRw}, {0x800, kMediumDvdRam},
                             {0x1000, kMediumDvdPlusRDl}, {0x2000, kMediumDvdRDl}};

bool Known(const BitCode& entry, int version) { return version >= 4 || entry.bit != 0x2000; }

}  // namespace

// Later matches overwrite earlier ones, so table order matters: 0x2200 gives DVD-R DL at version 4
// but DVD+R at version 3.
int32_t MediumCodeOf(int32_t mask, int version) {
  int32_t code = kMediumNone;
  for (const BitCode& entry : kBits) {
    if ((mask & entry.bit) && Known(entry, version)) code = entry.code;
  }
  return code;
}

// Tests run by preference, not bit height: 0x84 gives CD-RW although the DVD-R bit is higher.
int32_t BestWritableMedium(int32_t c, int version) {
  if (c & 0x24) return kMediumCdRw;
  if (c & 0x12) return kMediumCdR;
  if (c & 0x100) return kMediumDvdRw;
  if (c & 0x80) return kMediumDvdR;
  if ((c & 0x2000) && version >= 4) return kMediumDvdRDl;
  if (c & 0x400) return kMediumDvdPlusRw;
  if (c & 0x200) return kMediumDvdPlusR;
  if (c & 0x1000) return kMediumDvdPlusRDl;
  if (c & 0x800) return kMediumDvdRam;
  if (c & 0x9) return kMediumCdRom;
  if (c & 0x40) return kMediumDvdRom;
  return kMediumNone;
}

std::vector<int32_t> MediumCodesOf(int32_t capabilities, int version) {
  std::vector<int32_t> codes;
  for (const BitCode& entry : kBits) {
    if (!(capabilities & entry.bit) || !Known(entry, version)) continue;
    if (std::find(codes.begin(), codes.end(), entry.code) == codes.end()) codes.push_back(entry.code);
  }
  return codes;
}

// CD-R gives 0x12, its plain and double-density bits together.
int32_t MediumBitsOf(int32_t code, int version) {
  int32_t bits = 0;
  for (const BitCode& entry : kBits) {
    if (entry.code == code && Known(entry, version)) bits |= entry.bit;
  }
  return bits;
}

// Either bit of a two-bit test is enough: features 0x9000 give 1 at version 1 and 0x41 from
// version 2.
int32_t SpeedListFeatures(int32_t f, int32_t c, int version) {
  int32_t mask = 0;
  if (f & 0x3000) mask |= 1;
  if (f & 0x200) mask |= 2;
  if (f & 0x800) mask |= 4;
  if (c & 0x40) mask |= 8;
  if (version >= 2 && (f & 0x8000)) mask |= 0x40;
  if (version >= 2 && (f & 0x30000)) mask |= 0x80;
  if (version >= 3 && (f & 0x40000)) mask |= 0x100;
  return mask;
}

// A range test, so it depends on the numeric order of the codes.
bool IsCdMedium(int32_t code) { return code >= kMediumCdRom && code <= kMediumCdRw; }

// DVD-ROM and DVD-RAM are not counted.
bool IsDvdMedium(int32_t code) {
  return code == kMediumDvdR || code == kMediumDvdRw || code == kMediumDvdPlusRw || code == kMediumDvdPlusR ||
         code == kMediumDvdPlusRDl || code == kMediumDvdRDl;
}

}  // namespace discwriter
