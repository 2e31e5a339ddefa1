// Stream instances, their readers, their manager and the list of instances.
#pragma once

#include <cstdint>

#include "com/unknown.h"
#include "kernel/types.h"

inline constexpr IID IID_IStreamInstanceMgr = {0x14F94F38, 0xDEB4, 0x4B41, {0x82, 0x26, 0xB8, 0x39, 0x1F, 0x5B, 0x1F, 0x54}};
inline constexpr IID IID_IStreamInstanceOwner = {0xD91B23B9, 0x0EE3, 0x4D0C, {0x96, 0x39, 0x92, 0x2C, 0x4F, 0x2C, 0x4C, 0x56}};
inline constexpr IID IID_IStreamInstanceStore = {0x9208C4EE, 0x98A9, 0x40B3, {0xBC, 0xE2, 0xFB, 0x06, 0x81, 0xA6, 0xD3, 0xBE}};
inline constexpr IID IID_IStreamInstance = {0xB334DB0D, 0x4800, 0x46AC, {0x8F, 0x38, 0xAA, 0xA1, 0x7F, 0x79, 0x91, 0x90}};
inline constexpr IID IID_IStreamInstanceFileCache = {0xA29FAE36, 0x60E6, 0x40EE, {0xBC, 0x82, 0x5D, 0x2C, 0xD5, 0x8B, 0xF3, 0xE3}};
inline constexpr IID IID_IStreamInstanceReaderSite = {0xA180D54E, 0xC6FB, 0x4953, {0x99, 0x9B, 0x9A, 0x18, 0xEC, 0x0B, 0xD5, 0xE2}};
inline constexpr IID IID_IStreamInstanceReader = {0xF7255DCE, 0x6BF0, 0x48D2, {0xB7, 0x64, 0x0C, 0x8B, 0xEB, 0x47, 0x82, 0x29}};
inline constexpr IID IID_IInPlaceReader = {0xEEDEE528, 0x9E4E, 0x40FE, {0xBF, 0x60, 0x2F, 0x28, 0x29, 0x4F, 0xBF, 0xA6}};
inline constexpr IID IID_IEnumStreamInstance = {0xACA3F733, 0x5607, 0x4E7A, {0x94, 0x21, 0xF2, 0x87, 0x13, 0x61, 0xBA, 0xC0}};

// The identity of a stream instance; its 288 bytes are also the start of a store record.
struct StreamInstanceKey {
  char path[MAX_PATH];
  FILETIME lastWrite;
  WORD reserved268;
  WORD channels;
  WORD bitsPerSample;
  WORD reserved274;
  DWORD sampleRate;
  BYTE reserved280[6];
  WORD reserved286;
};
static_assert(sizeof(StreamInstanceKey) == 288);
inline constexpr size_t kStreamInstanceKeySize = 288;

// The table order of keys.
bool KeyLess(const StreamInstanceKey& a, const StreamInstanceKey& b);
// Same path and format whatever the time.
bool SameSource(const StreamInstanceKey& a, const StreamInstanceKey& b);
struct KeyLessOrder {
  bool operator()(const StreamInstanceKey& a, const StreamInstanceKey& b) const { return KeyLess(a, b); }
};
// The key's little-endian bytes, field by field, and back (the path is forced to end within 260).
void KeyToBytes(const StreamInstanceKey& key, BYTE* bytes);
void KeyFromBytes(const BYTE* bytes, StreamInstanceKey& key);
// The key of a source file or of one of its channels: `channel` counts from 1 (0: the file's
// `channels` together), then the sample format, and the number and zero of the stream within the
// file (the reserved words 268 and 280 to 285). The time is left zero. False when the path cannot
// be held whole; the key then holds it cut.
bool MakeInstanceKey(const char* path, WORD channel, WORD channels, WORD bits, DWORD rate, StreamInstanceKey* key,
                     DWORD streamNumber = 0, WORD streamZero = 0);

// Readers with the same owner id share one open file.
struct ReaderKey {
  DWORD ownerId;
  int64_t start;
  int64_t length;
};
struct ReaderKeyOrder {
  bool operator()(const ReaderKey& a, const ReaderKey& b) const;
};

struct IStreamInstance;
struct IStreamInstanceReader;

struct IStreamInstanceMgr : IUnknown {
  STDMETHOD(CreateInstance)(const StreamInstanceKey* key, IStreamInstance** out) PURE;
  // S_OK when found, S_FALSE when not.
  STDMETHOD(FindInstance)(const StreamInstanceKey* key, IStreamInstance** out, DWORD matchTime) PURE;
  STDMETHOD(Load)() PURE;
  STDMETHOD(Save)() PURE;
};

struct IStreamInstanceOwner : IUnknown {
  STDMETHOD(RemoveInstance)(IStreamInstance* instance) PURE;
};

struct IStreamInstanceStore : IUnknown {
  STDMETHOD(Register)(IStreamInstance* instance) PURE;
  STDMETHOD(Retain)(const StreamInstanceKey* keys, DWORD count) PURE;
  STDMETHOD(SetTempLogging)(DWORD flag) PURE;
  STDMETHOD(GetStorePath)(char* buffer, DWORD length) PURE;
  STDMETHOD(SetFolder)(const char* folder, const char* fileName) PURE;
};

struct IStreamInstance : IUnknown {
  STDMETHOD(SetFiles)(const char* dataFile, const char* peakFile) PURE;
  STDMETHOD(GetReader)(const ReaderKey* key, IStreamInstanceReader** out, DWORD readOption) PURE;
  STDMETHOD(GetPeakReader)(DWORD blockSize, const ReaderKey* key, IStreamInstanceReader** out) PURE;
  STDMETHOD(GetDataSize)(int64_t* size) PURE;
  STDMETHOD(ReadData)(int64_t offset, void* buffer, DWORD count, DWORD* read) PURE;
  STDMETHOD(GetKey)(StreamInstanceKey* key) PURE;
  STDMETHOD(GetDataFileName)(char* buffer, DWORD length) PURE;
  STDMETHOD(GetPeakFileName)(char* buffer, DWORD length) PURE;
};

struct IFileStream;
struct IStreamInstanceFileCache : IUnknown {
  STDMETHOD(GetFileStream)(DWORD ownerId, DWORD tableIndex, IFileStream** out) PURE;
};

struct IStreamInstanceReaderSite : IUnknown {
  STDMETHOD(ReaderClosed)(IStreamInstanceReader* reader, DWORD ownerId, DWORD tableIndex) PURE;
};

// One reader may have several holders: each Open is matched by a Close, and the file is let go at
// the last one.
struct IStreamInstanceReader : IUnknown {
  STDMETHOD(Open)() PURE;
  STDMETHOD(Seek)(int64_t position) PURE;
  STDMETHOD(Read)(void* buffer, DWORD count, DWORD* read) PURE;
  STDMETHOD(Close)() PURE;
};

// A reader that can show its next bytes where they already lie in memory, so a scan needs no copy.
struct IInPlaceReader : IUnknown {
  // S_OK: `*bytes` points at the next `count` bytes, which a Read of `count` would have given, and
  // the reader moved past them; they stay valid while the reader is held.
  // S_FALSE: not all of them can be had in place; nothing moved, and the caller reads them.
  STDMETHOD(ReadInPlace)(DWORD count, const BYTE** bytes) PURE;
};

struct IEnumStreamInstance : IUnknown {
  STDMETHOD(Next)(IStreamInstance** out, DWORD* value) PURE;
  STDMETHOD(Reset)() PURE;
  STDMETHOD(Add)(IUnknown* item, DWORD value) PURE;
  STDMETHOD(AddNew)(const StreamInstanceKey* key, const char* dataFile, const char* peakFile, DWORD value) PURE;
  STDMETHOD(Clone)(IEnumStreamInstance** out) PURE;
  STDMETHOD(Clear)() PURE;
  STDMETHOD(AnyHasData)() PURE;
};

VS_INTERFACE_IID(IStreamInstanceMgr, IID_IStreamInstanceMgr);
VS_INTERFACE_IID(IStreamInstanceOwner, IID_IStreamInstanceOwner);
VS_INTERFACE_IID(IStreamInstanceStore, IID_IStreamInstanceStore);
VS_INTERFACE_IID(IStreamInstance, IID_IStreamInstance);
VS_INTERFACE_IID(IStreamInstanceFileCache, IID_IStreamInstanceFileCache);
VS_INTERFACE_IID(IStreamInstanceReaderSite, IID_IStreamInstanceReaderSite);
VS_INTERFACE_IID(IStreamInstanceReader, IID_IStreamInstanceReader);
VS_INTERFACE_IID(IInPlaceReader, IID_IInPlaceReader);
VS_INTERFACE_IID(IEnumStreamInstance, IID_IEnumStreamInstance);
