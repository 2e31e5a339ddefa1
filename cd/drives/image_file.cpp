#include "cd/drives/image_file.h"

#include <cstring>
#include <span>

#include "kernel/byte_reader.h"

namespace drivelib::image {

namespace {

// The two sides of a walk over a fixed record, field after field: the writer fills the record's
// buffer exactly (without the heap), the reader takes a span of the record's exact size, so no read
// can fail. Gaps are zero.
class Out {
 public:
  Out(uint8_t* out, size_t size) : out_(out), size_(size) {}
  void U8(const uint8_t& v) {
    if (at_ < size_) out_[at_++] = v;
  }
  void U32(const uint32_t& v) {
    for (int i = 0; i < 4; ++i) U8(static_cast<uint8_t>(v >> (8 * i)));
  }
  void I32(const int32_t& v) { U32(static_cast<uint32_t>(v)); }
  template <class T, size_t N>
  void Raw(const T (&data)[N]) {
    static_assert(sizeof(T) == 1);
    for (size_t i = 0; i < N; ++i) U8(static_cast<uint8_t>(data[i]));
  }
  void Gap(size_t count) {
    for (size_t i = 0; i < count; ++i) U8(0);
  }

 private:
  uint8_t* out_;
  size_t size_;
  size_t at_ = 0;
};

class In {
 public:
  explicit In(std::span<const BYTE> bytes) : in_(bytes) {}
  void U8(uint8_t& v) {
    v = 0;
    in_.U8(v);
  }
  void U32(uint32_t& v) {
    v = 0;
    in_.U32(v);
  }
  void I32(int32_t& v) {
    uint32_t bits = 0;
    U32(bits);
    v = static_cast<int32_t>(bits);
  }
  template <class T, size_t N>
  void Raw(T (&data)[N]) {
    static_assert(sizeof(T) == 1);
    std::span<const BYTE> bytes;
    if (in_.Bytes(N, bytes)) std::memcpy(data, bytes.data(), N);
  }
  void Gap(size_t count) { in_.Skip(count); }

 private:
  vs::kernel::ByteReader in_;
};

template <class Fields, class D>
void WalkDisc(Fields& f, D& d) {
  f.I32(d.erasable);
  f.U8(d.lastSessionState);
  f.U8(d.discStatus);
  f.U8(d.firstTrack);
  f.U8(d.sessionCount);
  f.U8(d.firstTrackInLastSession);
  f.U8(d.lastTrackInLastSession);
  f.Gap(2);
  f.I32(d.discIdValid);
  f.U32(d.discId);
  f.I32(d.leadInStart);
  f.I32(d.lastLeadOutStart);
  f.Raw(d.barCode);
  f.Raw(d.reserved);
}

template <class Fields, class T>
void WalkTrack(Fields& f, T& t) {
  f.U8(t.session);
  f.U8(t.track);
  f.U8(t.index);
  f.U8(t.trackType);
  f.U8(t.reserved);
  f.Gap(3);
  f.I32(t.copyPermitted);
  f.I32(t.fourChannel);
  f.I32(t.preEmphasis);
  f.Raw(t.isrc);
  f.Gap(3);
  f.U32(t.preGap);
  f.U32(t.reserved2);
  f.Raw(t.startMSF);
  f.Gap(1);
  f.U32(t.startAddress);
  f.U32(t.length);
  f.U32(t.tail);
}

template <class Fields, class H>
void WalkFileHeader(Fields& f, H& h) {
  f.Raw(h.signature);
  f.Gap(2);
  f.U32(h.version);
  f.Raw(h.mediaCatalogNumber);
  f.U32(h.trackCount);
  WalkDisc(f, h.discInformation);
  f.U32(h.fileEndPosition);
}

template <class Fields, class H>
void WalkSessionHeader(Fields& f, H& h) {
  f.U32(h.trackCount);
  f.U32(h.headerPosition);
  f.U32(h.nextHeaderPosition);
  f.U32(h.startAddress);
  f.U32(h.nextStartAddress);
  f.Gap(4);
  f.U8(h.firstTrack);
  f.U8(h.lastTrack);
  f.U8(h.hasCdText);
  f.Gap(1);
  for (auto& track : h.tracks) WalkTrack(f, track);
  f.U8(h.cdTextBlockCount);
  f.U8(h.cdTextEntryCount);
  f.Gap(2);
  f.U32(h.cdTextSize);
  for (auto& language : h.cdTextLanguages) f.U32(language);
}

template <class Record, size_t N, class Walk>
std::array<uint8_t, N> Written(const Record& record, Walk walk) {
  std::array<uint8_t, N> bytes{};
  Out out(bytes.data(), bytes.size());
  walk(out, record);
  return bytes;
}

template <class Record, class Walk>
Record Read(std::span<const BYTE> bytes, Walk walk) {
  Record record{};
  In in(bytes);
  walk(in, record);
  return record;
}

}  // namespace

void WriteTrack(const CueSheet& t, uint8_t* out) {
  Out fields(out, sizeof(CueSheet));
  WalkTrack(fields, t);
}

CueSheet ReadTrack(const uint8_t* bytes) {
  return Read<CueSheet>({bytes, sizeof(CueSheet)}, [](auto& f, auto& r) { WalkTrack(f, r); });
}

FileHeaderBytes Write(const FileHeader& h) {
  return Written<FileHeader, kFileHeaderSize>(h, [](auto& f, auto& r) { WalkFileHeader(f, r); });
}

FileHeader ReadFileHeader(const FileHeaderBytes& bytes) {
  return Read<FileHeader>(bytes, [](auto& f, auto& r) { WalkFileHeader(f, r); });
}

SessionHeaderBytes Write(const SessionHeader& h) {
  return Written<SessionHeader, kSessionHeaderSize>(h, [](auto& f, auto& r) { WalkSessionHeader(f, r); });
}

SessionHeader ReadSessionHeader(const SessionHeaderBytes& bytes) {
  return Read<SessionHeader>(bytes, [](auto& f, auto& r) { WalkSessionHeader(f, r); });
}

FileHeader BlankFileHeader() {
  FileHeader h{};
  std::memcpy(h.signature, kSignature, sizeof kSignature);
  h.version = kVersion;
  h.discInformation.firstTrack = 1;
  h.discInformation.sessionCount = 1;
  h.discInformation.firstTrackInLastSession = 1;
  h.discInformation.lastTrackInLastSession = 1;
  return h;
}

}  // namespace drivelib::image
