/*
 * Writes and reads voice files made of a fixed header, a fixed-size index and the PCM chunks that
 * the index lists in order. The encoder builds a new file beside the target and renames it in
 * Finish or, after SetAppendInfo, adds chunks to the existing file in place. Chunks go to the file
 * as they come, but their index entries stay in memory until Finish. The block that allows an
 * append comes from the reader's GetAppendInfo and ties it to the file as it was when read.
 */
#include "media/krucodec/kru_codec.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "kernel/byte_reader.h"

namespace {

constexpr char kMagic[8] = {'Z', 'Q', '_', 'V', 'O', 'I', 'C', 'E'};
constexpr char kAppendMagic[8] = {'K', 'R', 'U', 'A', 'P', 'P', 'N', 'D'};
constexpr uint32_t kLayoutVersion = 1;
constexpr uint8_t kHeaderEntry = 1, kIndexEntry = 2, kPcmEntry = 3, kEndEntry = 255;
// An entry takes 8 bytes: the type, three bytes written as zero and not checked on reading, and
// the big-endian length.
constexpr size_t kIndexBytes = CKruInstance::kIndexEntries * 8;
constexpr size_t kNameBytes = 32;

enum Failure { kNoFile = -1, kBadFormat = -2, kCannotCreate = -3, kDamaged = -4, kIndexFull = -5, kWriteFailed = -6 };

using vs::kernel::ByteReader;
using vs::kernel::ByteWriter;

struct FileClose {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileClose>;

// No offset is stored: a chunk starts where the lengths of the entries before it add up to.
struct Entry {
  uint8_t type;
  uint32_t length;
};

// What a voice file of this library says of itself.
struct VoiceFile {
  uint8_t header[CKruInstance::kHeaderSize] = {};
  std::vector<Entry> entries;  // up to, without, the end entry
  uint64_t size = 0;

  uint32_t Code() const { return ByteReader(header).U32BeAt(16); }
  uint32_t Rate() const { return ByteReader(header).U32BeAt(20); }
  uint16_t Channels() const { return ByteReader(header).U16BeAt(24); }
  uint16_t Bits() const { return ByteReader(header).U16BeAt(26); }
  std::string Name() const {
    const char* text = reinterpret_cast<const char*>(header + 28);
    // The bound covers a name that fills all 32 bytes without a null.
    return std::string(text, strnlen(text, kNameBytes));
  }
};

// Needs a free slot for the end entry, so there must be fewer than kIndexEntries entries; Write
// and ReadVoiceFile both keep to that.
std::vector<uint8_t> IndexBytes(const std::vector<Entry>& entries) {
  std::vector<uint8_t> bytes(kIndexBytes, 0);
  size_t at = 0;
  for (const Entry& entry : entries) {
    bytes[at] = entry.type;
    ByteWriter(bytes).U32BeAt(at + 4, entry.length);
    at += 8;
  }
  bytes[at] = kEndEntry;
  return bytes;
}

// Reads and checks a file of this library: its header, its index and chunks within the file.
int ReadVoiceFile(std::FILE* file, VoiceFile* out) {
  // Filled locally and moved out only when every check has passed, so a damaged file leaves `out`
  // as it was.
  VoiceFile found;
  if (std::fseek(file, 0, SEEK_END) != 0) return kDamaged;
  const long size = std::ftell(file);
  if (size < 0 || static_cast<uint64_t>(size) < CKruInstance::kHeaderSize + kIndexBytes) return kDamaged;
  found.size = static_cast<uint64_t>(size);
  std::vector<uint8_t> index(kIndexBytes);
  if (std::fseek(file, 0, SEEK_SET) != 0 || std::fread(found.header, 1, sizeof(found.header), file) != sizeof(found.header) ||
      std::fread(index.data(), 1, index.size(), file) != index.size()) {
    return kDamaged;
  }
  const ByteReader head(found.header);
  if (std::memcmp(found.header, kMagic, 8) != 0 || head.U32BeAt(8) != CKruInstance::kHeaderSize ||
      head.U32BeAt(12) != kLayoutVersion) {
    return kDamaged;
  }
  uint64_t end = 0;
  bool ended = false;
  for (size_t at = 0; at < index.size(); at += 8) {
    const Entry entry{index[at], ByteReader(index).U32BeAt(at + 4)};
    if (entry.type == kEndEntry) {
      ended = true;
      break;
    }
    const size_t k = at / 8;
    // The first two slots describe the header and the index themselves, so the running sum of
    // lengths counts from the start of the file.
    const bool placed = (k == 0 && entry.type == kHeaderEntry && entry.length == CKruInstance::kHeaderSize) ||
                        (k == 1 && entry.type == kIndexEntry && entry.length == kIndexBytes) ||
                        (k >= 2 && entry.type == kPcmEntry);
    if (!placed) return kDamaged;
    end += entry.length;
    found.entries.push_back(entry);
  }
  // The sum must match the file size exactly. An append that never reached Finish leaves bytes the
  // index does not list, and the file counts as damaged.
  if (!ended || found.entries.size() < 2 || end != found.size) return kDamaged;
  *out = std::move(found);
  return 0;
}

class Encoder final : public CKruEncoder {
 public:
  ~Encoder() { Cancel(); }

  int Create(const CodecFormatDesc* pcm, const char* path, const CodecFormatDesc* codec) override {
    // An unfinished recording is undone before its path, mode and entries are replaced, since
    // Cancel still needs them.
    Cancel();
    if (!pcm || !codec || !path || !*path) return kBadFormat;
    if (pcm->kind != 1 || pcm->sampleRate <= 0 || pcm->channels < 1 || pcm->channels > 2 ||
        (pcm->bitsPerSample != 8 && pcm->bitsPerSample != 16) ||
        codec->kind != 0) {
      return kBadFormat;
    }
    path_ = path;
    // The target stays untouched until Finish renames over it, so an earlier file there outlives a
    // cancelled recording.
    newPath_ = path_ + ".new";
    file_.reset(std::fopen(newPath_.c_str(), "w+b"));
    if (!file_) return kCannotCreate;
    std::memset(header_, 0, sizeof(header_));
    std::memcpy(header_, kMagic, 8);
    ByteWriter head(header_);
    head.U32BeAt(8, CKruInstance::kHeaderSize);
    head.U32BeAt(12, kLayoutVersion);
    head.U32BeAt(16, static_cast<uint32_t>(codec->codecCode));
    head.U32BeAt(20, static_cast<uint32_t>(pcm->sampleRate));
    head.U16BeAt(24, static_cast<uint16_t>(pcm->channels));
    head.U16BeAt(26, static_cast<uint16_t>(pcm->bitsPerSample));
    // At most 31 bytes go into the zeroed field, which leaves a null at its end.
    if (codec->codecName) std::strncpy(reinterpret_cast<char*>(header_ + 28), codec->codecName, kNameBytes - 1);
    entries_ = {{kHeaderEntry, CKruInstance::kHeaderSize}, {kIndexEntry, static_cast<uint32_t>(kIndexBytes)}};
    // Holds the index's place so that chunks can follow at once; Finish writes the full one over
    // it.
    const std::vector<uint8_t> index = IndexBytes(entries_);
    if (std::fwrite(header_, 1, sizeof(header_), file_.get()) != sizeof(header_) ||
        std::fwrite(index.data(), 1, index.size(), file_.get()) != index.size()) {
      Cancel();
      return kWriteFailed;
    }
    rate_ = pcm->sampleRate;
    channels_ = pcm->channels;
    mode_ = Mode::kNew;
    chunkOpen_ = false;
    return 0;
  }

  // Turns the recording begun by Create into an append to the file at the same path. It belongs
  // before the first Write, because the new file is removed with whatever was written to it.
  int SetAppendInfo(const void* info) override {
    if (mode_ != Mode::kNew || !info) return kNoFile;
    const auto* block = static_cast<const uint8_t*>(info);
    if (std::memcmp(block, kAppendMagic, 8) != 0) return kDamaged;
    File existing(std::fopen(path_.c_str(), "r+b"));
    VoiceFile voice;
    if (!existing || ReadVoiceFile(existing.get(), &voice) != 0) return kDamaged;
    // The block is laid out as GetAppendInfo fills it: 8 bytes of magic, the file size, then the
    // file's header from byte 16.
    const uint64_t size = vs::kernel::ByteReader({block, 16}).U64BeAt(8);
    // The block belongs to this file as it stands, and the recording is of the file's own PCM.
    if (size != voice.size || std::memcmp(block + 16, voice.header, sizeof(voice.header)) != 0 ||
        static_cast<int32_t>(voice.Rate()) != rate_ || voice.Channels() != channels_) {
      return kDamaged;
    }
    // Given up only after all the checks, so a refusal leaves the new recording open for writing.
    file_.reset();
    std::remove(newPath_.c_str());
    file_ = std::move(existing);
    std::memcpy(header_, voice.header, sizeof(header_));
    entries_ = voice.entries;
    oldSize_ = voice.size;
    // With oldSize_, this is what Cancel needs to put the file back.
    oldIndex_ = IndexBytes(entries_);
    mode_ = Mode::kAppend;
    // Makes the next Write start its own chunk, so the file's last one keeps its length even if it
    // has room.
    chunkOpen_ = false;
    return 0;
  }

  int Write(CodecDataBuffer* buffer) override {
    if (mode_ == Mode::kNone || !buffer) return kNoFile;
    const uint8_t* data = buffer->data;
    // A negative length counts as zero, and zero succeeds without touching the file.
    uint32_t left = static_cast<uint32_t>(std::max(buffer->length, 0));
    // After SetAppendInfo the stream stands just past the index, where a write would go over the
    // old sound. C also asks for a seek between reading and writing.
    if (left > 0 && std::fseek(file_.get(), 0, SEEK_END) != 0) return kWriteFailed;
    while (left > 0) {
      if (!chunkOpen_ || entries_.back().length == CKruInstance::kChunkBytes) {
        // The last slot is kept for the end entry.
        if (entries_.size() + 1 >= CKruInstance::kIndexEntries) return kIndexFull;
        entries_.push_back({kPcmEntry, 0});
        chunkOpen_ = true;
      }
      // With 100 bytes of room and 250 to write, 100 go here and 150 are left for a new chunk.
      const uint32_t taken = std::min(left, CKruInstance::kChunkBytes - entries_.back().length);
      if (std::fwrite(data, 1, taken, file_.get()) != taken) return kWriteFailed;
      entries_.back().length += taken;
      data += taken;
      left -= taken;
    }
    return 0;
  }

  int Finish() override {
    if (mode_ == Mode::kNone) return 0;
    const std::vector<uint8_t> index = IndexBytes(entries_);
    int result = 0;
    // The index has a fixed size, so the full one fits over the old without moving any PCM.
    if (std::fseek(file_.get(), CKruInstance::kHeaderSize, SEEK_SET) != 0 ||
        std::fwrite(index.data(), 1, index.size(), file_.get()) != index.size() || std::fflush(file_.get()) != 0) {
      result = kWriteFailed;
    }
    // release() keeps the deleter from closing the stream again, and the result matters because
    // buffered bytes may fail only now.
    if (std::fclose(file_.release()) != 0) result = kWriteFailed;
    if (mode_ == Mode::kNew) {
      // Renamed after a successful close, so the target is replaced by a complete file.
      if (result == 0 && std::rename(newPath_.c_str(), path_.c_str()) != 0) result = kWriteFailed;
      if (result != 0) std::remove(newPath_.c_str());
    }
    mode_ = Mode::kNone;
    return result;
  }

  int Cancel() override {
    if (mode_ == Mode::kNone) return 0;
    int result = 0;
    if (mode_ == Mode::kNew) {
      file_.reset();
      std::remove(newPath_.c_str());
    } else {
      // The recording's chunks go, and the index is the one the file had.
      std::fflush(file_.get());
      // The flush above has to come first: bytes still buffered would otherwise reach the file
      // after the cut and lengthen it again.
      if (ftruncate(fileno(file_.get()), static_cast<off_t>(oldSize_)) != 0 ||
          std::fseek(file_.get(), CKruInstance::kHeaderSize, SEEK_SET) != 0 ||
          std::fwrite(oldIndex_.data(), 1, oldIndex_.size(), file_.get()) != oldIndex_.size()) {
        result = kWriteFailed;
      }
      if (std::fclose(file_.release()) != 0) result = kWriteFailed;
    }
    mode_ = Mode::kNone;
    return result;
  }

 private:
  // Decides what Finish and Cancel do with the file; outside kNone, file_ is open.
  enum class Mode { kNone, kNew, kAppend };

  Mode mode_ = Mode::kNone;
  std::string path_;
  std::string newPath_;
  File file_;
  uint8_t header_[CKruInstance::kHeaderSize] = {};
  std::vector<Entry> entries_;
  bool chunkOpen_ = false;
  int32_t rate_ = 0;
  int16_t channels_ = 0;
  uint64_t oldSize_ = 0;
  std::vector<uint8_t> oldIndex_;
};

class Reader final : public CKruReader {
 public:
  int OpenExisting(const char* path, int) override {
    open_ = false;
    if (!path) return kNoFile;
    path_ = path;
    File file(std::fopen(path, "rb"));
    if (!file) return kNoFile;
    // Only the header and the index are kept. A failed read leaves the previous voice_ in place,
    // so the other methods test open_ first.
    const int read = ReadVoiceFile(file.get(), &voice_);
    open_ = read == 0;
    return read;
  }

  int GetCodecFormat(CodecFormatDesc* out) override {
    if (!open_ || !out) return kNoFile;
    out->SetCodec("", voice_.Name().c_str(), static_cast<int32_t>(voice_.Code()));
    out->sampleRate = static_cast<int32_t>(voice_.Rate());
    out->channels = static_cast<int16_t>(voice_.Channels());
    out->bitsPerSample = static_cast<int16_t>(voice_.Bits());
    return 0;
  }

  // The pointer leads into this reader, and the next call fills the same bytes again.
  const void* GetAppendInfo() override {
    if (!open_) return nullptr;
    std::fill(info_, info_ + sizeof(info_), 0);
    std::memcpy(info_, kAppendMagic, 8);
    // Most significant byte first, as SetAppendInfo reads it with U64BeAt.
    for (int i = 0; i < 8; ++i) info_[8 + i] = static_cast<uint8_t>(voice_.size >> (56 - 8 * i));
    std::memcpy(info_ + 16, voice_.header, sizeof(voice_.header));
    return info_;
  }

  int ReadPcm(std::vector<uint8_t>* out) override {
    if (!open_ || !out) return kNoFile;
    File file(std::fopen(path_.c_str(), "rb"));
    if (!file) return kNoFile;
    out->clear();
    // Lengths of all entries are added, PCM or not, so the first chunk is found at kHeaderSize +
    // kIndexBytes.
    uint64_t at = 0;
    for (const Entry& entry : voice_.entries) {
      if (entry.type == kPcmEntry) {
        const size_t start = out->size();
        out->resize(start + entry.length);
        if (std::fseek(file.get(), static_cast<long>(at), SEEK_SET) != 0 ||
            std::fread(out->data() + start, 1, entry.length, file.get()) != entry.length) {
          return kDamaged;
        }
      }
      at += entry.length;
    }
    return 0;
  }

 private:
  bool open_ = false;
  std::string path_;
  VoiceFile voice_;
  uint8_t info_[CKruInstance::kAppendInfoSize] = {};
};

}  // namespace

// Owned by the instance, so pointers from GetClassInterface end with it and are not the caller's
// to delete.
struct CKruInstance::Classes {
  Encoder encoder;
  Reader reader;
};

CKruInstance::CKruInstance(const char* plugInFolder)
    : folder_(plugInFolder ? plugInFolder : ""), classes_(std::make_unique<Classes>()) {}

CKruInstance::~CKruInstance() = default;

// Gives the same two objects on each call, so callers share their state; an unknown kind yields
// null and kBadFormat.
int CKruInstance::GetClassInterface(int kind, CKruClass** out) {
  if (!out) return kNoFile;
  *out = kind == kEncoderKind ? static_cast<CKruClass*>(&classes_->encoder)
         : kind == kReaderKind ? static_cast<CKruClass*>(&classes_->reader)
                               : nullptr;
  return *out ? 0 : kBadFormat;
}
