#include <cstring>

#include "engine/core/instance_interfaces.h"
#include "kernel/byte_reader.h"
#include "kernel/filetime.h"

namespace {

void PutWord(BYTE* at, WORD v) { vs::kernel::byte_order::Store(at, 2, false, v); }
void PutDword(BYTE* at, DWORD v) { vs::kernel::byte_order::Store(at, 4, false, v); }
WORD GetWord(const BYTE* at) { return static_cast<WORD>(vs::kernel::byte_order::Load(at, 2, false)); }
DWORD GetDword(const BYTE* at) { return static_cast<DWORD>(vs::kernel::byte_order::Load(at, 4, false)); }

int ComparePaths(const char* a, const char* b) {
  for (size_t i = 0; i < MAX_PATH; ++i) {
    const auto ca = static_cast<unsigned char>(a[i]);
    const auto cb = static_cast<unsigned char>(b[i]);
    if (ca != cb) return ca < cb ? -1 : 1;
    if (ca == 0) return 0;
  }
  return 0;
}

}  // namespace

bool KeyLess(const StreamInstanceKey& a, const StreamInstanceKey& b) {
  if (const int c = ComparePaths(a.path, b.path)) return c < 0;
  if (const LONG c = CompareFileTime(&a.lastWrite, &b.lastWrite)) return c < 0;
  if (a.reserved268 != b.reserved268) return a.reserved268 < b.reserved268;
  if (a.channels != b.channels) return a.channels < b.channels;
  if (a.bitsPerSample != b.bitsPerSample) return a.bitsPerSample < b.bitsPerSample;
  if (a.sampleRate != b.sampleRate) return a.sampleRate < b.sampleRate;
  return std::memcmp(a.reserved280, b.reserved280, sizeof(a.reserved280)) < 0;
}

bool SameSource(const StreamInstanceKey& a, const StreamInstanceKey& b) {
  return ComparePaths(a.path, b.path) == 0 && a.reserved268 == b.reserved268 && a.channels == b.channels &&
         a.bitsPerSample == b.bitsPerSample && a.sampleRate == b.sampleRate &&
         std::memcmp(a.reserved280, b.reserved280, sizeof(a.reserved280)) == 0;
}

void KeyToBytes(const StreamInstanceKey& key, BYTE* bytes) {
  std::memcpy(bytes, key.path, MAX_PATH);
  PutDword(bytes + 260, key.lastWrite.dwLowDateTime);
  PutDword(bytes + 264, key.lastWrite.dwHighDateTime);
  PutWord(bytes + 268, key.reserved268);
  PutWord(bytes + 270, key.channels);
  PutWord(bytes + 272, key.bitsPerSample);
  PutWord(bytes + 274, key.reserved274);
  PutDword(bytes + 276, key.sampleRate);
  std::memcpy(bytes + 280, key.reserved280, 6);
  PutWord(bytes + 286, key.reserved286);
}

void KeyFromBytes(const BYTE* bytes, StreamInstanceKey& key) {
  std::memcpy(key.path, bytes, MAX_PATH);
  key.path[MAX_PATH - 1] = '\0';
  key.lastWrite.dwLowDateTime = GetDword(bytes + 260);
  key.lastWrite.dwHighDateTime = GetDword(bytes + 264);
  key.reserved268 = GetWord(bytes + 268);
  key.channels = GetWord(bytes + 270);
  key.bitsPerSample = GetWord(bytes + 272);
  key.reserved274 = GetWord(bytes + 274);
  key.sampleRate = GetDword(bytes + 276);
  std::memcpy(key.reserved280, bytes + 280, 6);
  key.reserved286 = GetWord(bytes + 286);
}

bool MakeInstanceKey(const char* path, WORD channel, WORD channels, WORD bits, DWORD rate, StreamInstanceKey* key,
                     DWORD streamNumber, WORD streamZero) {
  std::memset(key, 0, sizeof(*key));
  const size_t length = path ? std::strlen(path) : 0;
  const bool whole = length < sizeof(key->path);
  if (length) std::memcpy(key->path, path, whole ? length : sizeof(key->path) - 1);
  key->reserved268 = channel;
  key->channels = channels;
  key->bitsPerSample = bits;
  key->sampleRate = rate;
  PutDword(key->reserved280, streamNumber);
  PutWord(key->reserved280 + 4, streamZero);
  return whole;
}

bool ReaderKeyOrder::operator()(const ReaderKey& a, const ReaderKey& b) const {
  if (a.ownerId != b.ownerId) return a.ownerId < b.ownerId;
  if (a.start != b.start) return a.start < b.start;
  return a.length < b.length;
}
