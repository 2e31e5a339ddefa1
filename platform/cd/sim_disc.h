// The disc a simulated drive serves: a cue sheet's tracks over their BIN files, with the answers a
// drive builds from them (tables of contents, sub-channel codes, CD-TEXT packs, sectors).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>


namespace vs::cd::sim {

struct SimTrack {
  int number = 0;
  int mode = 1;              // 1 audio, 2 data Mode 1, 3 data Mode 2
  uint32_t fileBlock = 2352;  // bytes a block takes in its file
  int file = 0;              // -1: recorded, held by the disc itself
  uint64_t dataOffset = 0;   // file offset of the block at dataStart
  int32_t pregapStart = 0;   // first block of the track's pre-gap (start when it has none)
  int32_t dataStart = 0;     // blocks before it are silence the file does not hold (PREGAP)
  int32_t start = 0;         // index 1
  int32_t end = 0;           // one past the track's last block
  uint8_t control = 0;       // bit 0 pre-emphasis, bit 1 copy permitted, bit 2 data, bit 3 four channels
  std::string isrc;
  std::string texts[5];      // title, performer, songwriter, composer, arranger
};

// What the write parameters page asks of a write.
struct WriteMode {
  uint8_t writeType = 1;      // 1 track at once, 2 session at once, 3 raw
  bool testWrite = false;
  uint8_t trackMode = 4;      // the control nibble of a track at once track
  uint8_t dataBlockType = 8;
  uint8_t multiSession = 0;   // 3: a next session may follow
  std::string catalog;        // from the page, for track at once
  std::string isrc;
};

class SimDisc {
 public:
  // Reads a cue sheet and its BIN files; null with `error` set when any of it is unusable.
  static std::unique_ptr<SimDisc> FromCue(const std::string& cuePath, std::string& error);
  // A blank recordable disc of `capacity` blocks.
  static std::unique_ptr<SimDisc> Blank(bool rewritable, uint32_t capacity);
  // Replaces the CD-TEXT packs with a pack file's (18-byte packs, optionally after a 4-byte header).
  bool LoadPackFile(const std::string& path, std::string& error);

  bool IsBlank() const { return tracks_.empty(); }
  bool Rewritable() const { return rewritable_; }
  bool Recordable() const { return recordable_; }
  uint32_t Capacity() const { return capacity_; }
  const std::vector<SimTrack>& Tracks() const { return tracks_; }
  int32_t LeadOut() const { return leadOut_; }
  const std::string& Catalog() const { return catalog_; }
  bool Xa() const;
  const std::vector<uint8_t>& CdTextPacks() const { return packs_; }
  void SetBcdToc(bool bcd) { bcdToc_ = bcd; }

  // The track that holds the block (its pre-gap included), or null.
  const SimTrack* TrackAt(int32_t lba) const;
  // The whole 2352-byte sector; false for an address outside the program area or a failed read.
  bool ReadRaw(int32_t lba, uint8_t* sector) const;

  // READ TOC answers, complete (header included, length field set); empty when there is none.
  std::vector<uint8_t> Toc(bool msf, int firstTrack) const;
  std::vector<uint8_t> FullToc() const;
  std::vector<uint8_t> SessionInfo() const;
  std::vector<uint8_t> Atip() const;
  std::vector<uint8_t> CdTextAnswer() const;

  // Recording. Results are 0, or the additional sense code of an ILLEGAL REQUEST (its qualifier in
  // `ascq`). A session at once lays out its session from the cue sheet and completes it when the cache
  // is flushed; a track at once track opens at its first write and ends at the flush or CLOSE TRACK.
  bool IsDvd() const { return dvd_; }
  void SetDvd(bool dvd) { dvd_ = dvd; }
  // 0 empty, 1 incomplete (appendable), 2 complete.
  int DiscStatus() const;
  // 0 empty, 1 incomplete, 3 complete.
  int LastSessionState() const;
  int Sessions() const;
  int FirstTrackOfLastSession() const;
  int32_t NextWritable() const;  // -1 when nothing can be written
  int32_t NextLeadIn() const;
  bool OpenTrackOrSession() const { return trackOpen_ || saoLaidOut_; }
  const SimTrack* OpenTrack() const { return trackOpen_ ? &open_ : nullptr; }
  uint8_t SendCueSheet(const uint8_t* sheet, uint32_t length, uint8_t& ascq);
  uint8_t Write(int32_t lba, const uint8_t* data, uint32_t blocks, uint32_t blockSize, const WriteMode& mode,
                uint8_t& ascq);
  void Flush(const WriteMode& mode);
  uint8_t CloseTrack();
  uint8_t CloseSession(const WriteMode& mode);
  bool Erase();
  // The P-Q sub-channel last written at the address (raw writes only).
  bool RecordedQ(int32_t lba, uint8_t* q16) const;
  // Writes the disc as a cue sheet over one BIN of 2352-byte blocks, and its CD-TEXT packs to
  // `packPath` when it has any.
  bool Export(const std::string& cuePath, const std::string& packPath, std::string& error) const;

 private:
  std::vector<SimTrack> tracks_;
  struct File {
    explicit File(int descriptor) : fd(descriptor) {}
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    int fd;
  };
  std::vector<std::unique_ptr<File>> files_;
  std::vector<uint8_t> packs_;
  std::string catalog_;
  int32_t leadOut_ = 0;
  bool recordable_ = false;
  bool rewritable_ = false;
  uint32_t capacity_ = 0;
  bool bcdToc_ = false;

  // What was recorded: sectors by address in chunks, the raw P-Q, the lead-in's R-W packs.
  static constexpr int32_t kChunk = 4096;
  std::map<int32_t, std::unique_ptr<uint8_t[]>> chunks_;
  std::map<int32_t, std::array<uint8_t, 16>> q_;
  std::vector<uint8_t> leadInPacks_;
  struct Session {
    size_t firstTrack;
    int32_t leadOut;
  };
  std::vector<Session> sessions_;  // the closed ones
  size_t closedTracks_ = 0;        // tracks of closed sessions
  bool dvd_ = false;
  bool trackOpen_ = false;
  SimTrack open_;
  bool saoLaidOut_ = false;
  std::vector<SimTrack> sao_;
  int32_t saoPointer_ = 0;
  int32_t saoLeadOut_ = 0;
  std::string saoCatalog_;
  bool rawSession_ = false;
  int32_t rawFirst_ = 0;
  int32_t rawEnd_ = 0;
  bool appendable_ = true;
  uint8_t* Sector(int32_t lba);
  int32_t SessionProgramStart() const;
  void Store(int32_t lba, const uint8_t* block, uint32_t blockSize, int mode);
  void TakePacks(const uint8_t* rw);
  void CompleteSession(int32_t leadOut, bool multiSession);
  bool ReadRecorded(int32_t lba, uint8_t* sector) const;
  void LayOutRawSession();
};

// Addresses as minutes, seconds and frames of lba + 150.
void LbaToMsf(int32_t lba, uint8_t* msf);
// The sync pattern, the BCD address and the mode byte of a data sector.
void PutSectorHeader(uint8_t* sector, int32_t lba, uint8_t mode);

}  // namespace vs::cd::sim
