// The disc a simulated drive serves: a cue sheet's tracks over their BIN files, with the answers a
// drive builds from them (tables of contents, sub-channel codes, CD-TEXT packs, sectors).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>


namespace vs::cd::sim {

struct SimTrack {
  int number = 0;
  int mode = 1;              // 1 audio, 2 data Mode 1, 3 data Mode 2
  uint32_t fileBlock = 2352;  // bytes a block takes in its file
  int file = 0;
  uint64_t dataOffset = 0;   // file offset of the block at dataStart
  int32_t pregapStart = 0;   // first block of the track's pre-gap (start when it has none)
  int32_t dataStart = 0;     // blocks before it are silence the file does not hold (PREGAP)
  int32_t start = 0;         // index 1
  int32_t end = 0;           // one past the track's last block
  uint8_t control = 0;       // bit 0 pre-emphasis, bit 1 copy permitted, bit 2 data, bit 3 four channels
  std::string isrc;
  std::string texts[5];      // title, performer, songwriter, composer, arranger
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
};

// Addresses as minutes, seconds and frames of lba + 150.
void LbaToMsf(int32_t lba, uint8_t* msf);

}  // namespace vs::cd::sim
