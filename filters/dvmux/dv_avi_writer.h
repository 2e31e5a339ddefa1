// DvAviWriter: writes the AVI file of the DV multiplexer, video as stream 0 ("00db"), audio as
// stream 1 ("01wb"), with the legacy index and, unless switched off, the OpenDML extensions (super
// and standard indexes, "odml" header and "AVIX" lists beyond the first RIFF list). Headers and
// indexes are rewritten in place by seeking. One thread calls it; failures raise CQnException.
#pragma once

#include <array>
#include <cstdint>

#include "com/global_memory.h"
#include "kernel/rect.h"
#include "kernel/types.h"

namespace dvmux {

constexpr DWORD FourCc(char a, char b, char c, char d) {
  return static_cast<DWORD>(static_cast<BYTE>(a)) | static_cast<DWORD>(static_cast<BYTE>(b)) << 8 |
         static_cast<DWORD>(static_cast<BYTE>(c)) << 16 | static_cast<DWORD>(static_cast<BYTE>(d)) << 24;
}

// The stream description the worker fills (the Video for Windows record's fields).
struct AVISTREAMINFO {
  DWORD fccType;
  DWORD fccHandler;
  DWORD dwFlags;
  DWORD dwCaps;
  WORD wPriority;
  WORD wLanguage;
  DWORD dwScale;
  DWORD dwRate;
  DWORD dwStart;
  DWORD dwLength;
  DWORD dwInitialFrames;
  DWORD dwSuggestedBufferSize;
  DWORD dwQuality;
  DWORD dwSampleSize;
  RECT rcFrame;
  DWORD dwEditCount;
  DWORD dwFormatChangeCount;
  char szName[64];
};

struct ChunkRecord {
  DWORD id = 0;
  DWORD size = 0;
  DWORD formType = 0;
  LONGLONG dataOffset = 0;
  DWORD flags = 0;
};

class DvAviWriter {
 public:
  static constexpr DWORD kCreateRiff = 0x20;
  static constexpr DWORD kCreateList = 0x40;
  static constexpr DWORD kDirty = 0x10000000;
  static constexpr int kSuperEntries = 1200;
  static constexpr int kStandardEntries = 4000;
  static constexpr DWORD kIndexChunkSize = 32024;
  static constexpr DWORD kVideo = FourCc('v', 'i', 'd', 's');
  static constexpr DWORD kAudio = FourCc('a', 'u', 'd', 's');

  DvAviWriter();
  ~DvAviWriter();
  DvAviWriter(const DvAviWriter&) = delete;
  DvAviWriter& operator=(const DvAviWriter&) = delete;

  void SetOpenDml(bool on) { openDml_ = on; }
  bool OpenDml() const { return openDml_; }

  // Creates the file and writes the RIFF, "hdrl" and "avih" headers: 0 or the system's failure.
  HRESULT Open(const char* path);
  // Opens the stream's "strl" list with its "strh"; video (stream 0) sets the main header's frame
  // rate and size.
  void BeginStreamList(const AVISTREAMINFO& info);
  // "strf" with `format`, the super index placeholder, and closes the "strl" list.
  void WriteStreamFormat(const void* format, DWORD length, int stream);
  void WriteOdmlHeader();
  void BeginMovi();
  void ReserveStandardIndex(int stream);
  // One "00db" ("vids") or "01wb" data chunk holding `count` frames or blocks.
  void WriteChunk(DWORD kind, DWORD count, const void* data, DWORD length);
  // Closes the current RIFF list and opens an "AVIX" one.
  void StartNewRiff();
  void EndMovi();
  // Rewrites the headers and indexes; with `close`, closes the file.
  void Finish(bool close);
  LONGLONG CurrentPosition() const { return position_; }

  void SetStreamLength(int stream, DWORD length) { streams_[stream].header.dwLength = length; }
  void CountVideoFrame() { ++main_.totalFrames; }
  DWORD TotalFrames() const { return main_.totalFrames; }
  // A stream's super index has no room for another standard index: no chunk of it may follow.
  bool IndexFull() const { return indexFull_; }
  void Close();

 private:
  struct StreamHeader {
    DWORD fccType = 0, fccHandler = 0, dwFlags = 0;
    WORD wPriority = 0, wLanguage = 0;
    DWORD dwInitialFrames = 0, dwScale = 0, dwRate = 0, dwStart = 0, dwLength = 0;
    DWORD dwSuggestedBufferSize = 0, dwQuality = 0, dwSampleSize = 0;
    int16_t left = 0, top = 0, right = 0, bottom = 0;
  };
  struct MainHeader {
    DWORD microSecPerFrame = 33366, maxBytesPerSec = 3793338, paddingGranularity = 1, flags = 0x810;
    DWORD totalFrames = 0, initialFrames = 0, streams = 0, suggestedBufferSize = 120008;
    DWORD width = 720, height = 480;
  };
  struct SuperEntry {
    uint64_t offset = 0;
    DWORD size = 0;
    DWORD duration = 0;
  };
  struct StandardEntry {
    DWORD offset = 0;
    DWORD size = 0;
  };
  struct Stream {
    bool present = false;
    DWORD chunkId = 0;
    StreamHeader header;
    LONGLONG strhPosition = 0;
    LONGLONG indxPosition = 0;
    LONGLONG standardPosition = 0;
    DWORD superInUse = 0;  // the header's nEntriesInUse
    int superEntry = 0;    // the entry of the standard index being filled
    std::array<SuperEntry, kSuperEntries> super{};
    DWORD standardInUse = 0;
    uint64_t baseOffset = 0;
    std::array<StandardEntry, kStandardEntries> standard{};
  };

  void CreateChunk(ChunkRecord& record, DWORD kind);
  void AscendChunk(ChunkRecord& record);
  void Write(const void* data, size_t length);
  void WriteZeros(size_t length);
  void Seek(LONGLONG position);
  void FlushStandardIndex(int stream);
  void WriteIndexes();
  void WriteSuperIndex(const Stream& s);
  void WriteStandardIndex(const Stream& s);
  static void Serialize(const MainHeader& h, BYTE* out);
  static void Serialize(const StreamHeader& h, BYTE* out);
  static int StreamOf(DWORD chunkId);
  [[noreturn]] static void Raise();

  HANDLE file_ = nullptr;
  bool openDml_ = true;
  MainHeader main_;
  DWORD dmlhFrames_ = 0;
  ChunkRecord riff_, hdrl_, list_, movi_;
  LONGLONG position_ = 0;
  LONGLONG avihPosition_ = 0;
  LONGLONG dmlhPosition_ = 0;
  LONGLONG afterMovi_ = 0;
  int riffCount_ = 0;
  HGLOBAL legacyBlock_ = nullptr;
  BYTE* legacy_ = nullptr;
  SIZE_T legacyCapacity_ = 0;
  DWORD legacyCount_ = 0;
  bool indexFull_ = false;
  std::array<Stream, 2> streams_;
};

}  // namespace dvmux
