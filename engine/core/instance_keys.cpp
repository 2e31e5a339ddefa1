/*
 * Builds, orders and serializes the fixed-size keys that tell stream instances apart by path,
 * write time and format. MakeInstanceKey fills a key from its parts, KeyToBytes and KeyFromBytes
 * carry it to and from a flat record, and KeyLess and SameSource compare keys under one path rule.
 * Both directions share WalkKey's offsets, but the path and the bytes at 280 are copied by hand in
 * each and have to be kept in step.
 */
#include <cstring>

#include "common/records/field_walk.h"
#include "engine/core/instance_interfaces.h"
#include "kernel/byte_reader.h"
#include "kernel/filetime.h"

namespace {

// The key's fields behind its path, walked by the writer and the reader alike.
template <class Fields, class Key>
void WalkKey(Fields& f, Key& key) {
  f.Int(260, key.lastWrite.dwLowDateTime);
  f.Int(264, key.lastWrite.dwHighDateTime);
  f.Int(268, key.reserved268);
  f.Int(270, key.channels);
  f.Int(272, key.bitsPerSample);
  f.Int(274, key.reserved274);
  f.Int(276, key.sampleRate);
  f.Int(286, key.reserved286);
}

// Compares bytes as unsigned and stops at the terminator or at MAX_PATH, so what lies behind the
// terminator doesn't count and an unterminated path isn't read past its array.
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

// Keys that differ just in reserved274 or reserved286 are equivalent here, as neither takes part
// in the order.
bool KeyLess(const StreamInstanceKey& a, const StreamInstanceKey& b) {
  if (const int c = ComparePaths(a.path, b.path)) return c < 0;
  if (const LONG c = CompareFileTime(&a.lastWrite, &b.lastWrite)) return c < 0;
  if (a.reserved268 != b.reserved268) return a.reserved268 < b.reserved268;
  if (a.channels != b.channels) return a.channels < b.channels;
  if (a.bitsPerSample != b.bitsPerSample) return a.bitsPerSample < b.bitsPerSample;
  if (a.sampleRate != b.sampleRate) return a.sampleRate < b.sampleRate;
  return std::memcmp(a.reserved280, b.reserved280, sizeof(a.reserved280)) < 0;
}

// Leaves out lastWrite, so a file rewritten since still counts as the same source, although
// KeyLess tells the two keys apart.
bool SameSource(const StreamInstanceKey& a, const StreamInstanceKey& b) {
  return ComparePaths(a.path, b.path) == 0 && a.reserved268 == b.reserved268 && a.channels == b.channels &&
         a.bitsPerSample == b.bitsPerSample && a.sampleRate == b.sampleRate &&
         std::memcmp(a.reserved280, b.reserved280, sizeof(a.reserved280)) == 0;
}

void KeyToBytes(const StreamInstanceKey& key, BYTE* bytes) {
  std::memcpy(bytes, key.path, MAX_PATH);
  records::FieldWriter fields({bytes, kStreamInstanceKeySize});
  WalkKey(fields, key);
  std::memcpy(bytes + 280, key.reserved280, sizeof(key.reserved280));
}

void KeyFromBytes(const BYTE* bytes, StreamInstanceKey& key) {
  std::memcpy(key.path, bytes, MAX_PATH);
  // The record may fill all of its path bytes without a terminator, so one is forced in.
  key.path[MAX_PATH - 1] = '\0';
  records::FieldReader fields({bytes, kStreamInstanceKeySize});
  WalkKey(fields, key);
  std::memcpy(key.reserved280, bytes + 280, sizeof(key.reserved280));
}

bool MakeInstanceKey(const char* path, WORD channel, WORD channels, WORD bits, DWORD rate, StreamInstanceKey* key,
                     DWORD streamNumber, WORD streamZero) {
  std::memset(key, 0, sizeof(*key));
  const size_t length = path ? std::strlen(path) : 0;
  // A 259-character path fits whole. One of 260 is cut to 259, ended by the zeroed last byte, and
  // gives false with the key still filled in.
  const bool whole = length < sizeof(key->path);
  if (length) std::memcpy(key->path, path, whole ? length : sizeof(key->path) - 1);
  key->reserved268 = channel;
  key->channels = channels;
  key->bitsPerSample = bits;
  key->sampleRate = rate;
  vs::kernel::ByteWriter reserved(key->reserved280);
  reserved.U32At(0, streamNumber);
  reserved.U16At(4, streamZero);
  return whole;
}

bool ReaderKeyOrder::operator()(const ReaderKey& a, const ReaderKey& b) const {
  if (a.ownerId != b.ownerId) return a.ownerId < b.ownerId;
  if (a.start != b.start) return a.start < b.start;
  return a.length < b.length;
}
