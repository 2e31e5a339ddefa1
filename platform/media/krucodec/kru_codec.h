// Used by the IC recorder encoder filter and writer (filters/icrec_encoder, modules/wr_icrec, through common/icrec).
// The layer's IC recorder codec library: "ZQ_VOICE" voice files of 16-bit PCM chunks, in the outer
// layout the writer's probe walks (magic, header length, an index of 8-byte entries that follow each
// other from the file's start). Files it writes are read by this library alone.
//
// File layout, numbers big-endian: the 64-byte header (magic, its length, the layout version, the
// codec code, rate, channels, bits, the codec name); the index of kIndexEntries entries (the header's
// entry, type 1; the index's own, type 2, found by the probe as its marker; PCM chunks, type 3; a
// type 255 entry ending the list; zeros); the chunks in the order of their entries.
//
// The plug-in folder given to the instance is kept and never used to find or load code.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kernel/types.h"

// A format handed to the library; the library fills it for an existing file.
struct CodecFormatDesc {
  static constexpr size_t kTextSize = 256;

  CodecFormatDesc()
      : name(static_cast<char*>(std::calloc(kTextSize, 1))), codecName(static_cast<char*>(std::calloc(kTextSize, 1))) {}
  ~CodecFormatDesc() {
    std::free(name);
    std::free(codecName);
  }
  CodecFormatDesc(const CodecFormatDesc&) = delete;
  CodecFormatDesc& operator=(const CodecFormatDesc&) = delete;

  // Kind 1: the PCM fields hold.
  void SetPcm(const char* text, int32_t rate, int16_t channelCount, int16_t bits) {
    Copy(name, text);
    kind = 1;
    sampleRate = rate;
    channels = channelCount;
    bitsPerSample = bits;
  }
  // Kind 0: the codec fields hold.
  void SetCodec(const char* text, const char* codec, int32_t code) {
    Copy(name, text);
    Copy(codecName, codec);
    kind = 0;
    codecCode = code;
  }

  char* name;
  int32_t kind = 0;
  char* codecName;
  int32_t codecCode = 0;
  int32_t sampleRate = 0;
  int16_t channels = 0;
  int16_t bitsPerSample = 0;

 private:
  static void Copy(char* buffer, const char* text) {
    if (!buffer) return;
    std::memset(buffer, 0, kTextSize);
    if (text) std::strncpy(buffer, text, kTextSize - 1);
  }
};
static_assert(sizeof(CodecFormatDesc) == 2 * sizeof(char*) + 4 * sizeof(int32_t) + 2 * sizeof(int16_t) + 4);

// PCM handed to the library's Write; the library may attach a buffer of its own.
struct CodecDataBuffer {
  explicit CodecDataBuffer(int32_t size)
      : data(static_cast<uint8_t*>(std::calloc(size > 0 ? static_cast<size_t>(size) : 1, 1))),
        capacity(data && size > 0 ? size : 0) {}
  ~CodecDataBuffer() {
    std::free(data);
    std::free(second);
    second = nullptr;
    secondSize = 0;
    secondUsed = 0;
  }
  CodecDataBuffer(const CodecDataBuffer&) = delete;
  CodecDataBuffer& operator=(const CodecDataBuffer&) = delete;

  // Clamped to 0..capacity.
  void SetLength(int32_t value) { length = value < 0 ? 0 : value > capacity ? capacity : value; }

  uint8_t* data;
  int32_t capacity;
  int32_t length = 0;
  void* second = nullptr;
  int32_t secondSize = 0;
  int32_t secondUsed = 0;
  int32_t reserved[4] = {};
};
static_assert(sizeof(CodecDataBuffer) == 2 * sizeof(void*) + 8 * sizeof(int32_t));

// A class interface of the instance. Kind 1 is the encoder, kind 2 the reader; both last as long
// as their instance.
class CKruClass {
 protected:
  ~CKruClass() = default;
};

// The encoder: slots 0, 3, 4, 5, 6.
class CKruEncoder : public CKruClass {
 public:
  // Opens `path` for a recording of `pcm`: a new file of `codec`, or, after SetAppendInfo with the
  // reader's block of the same file, that file continued.
  virtual int Create(const CodecFormatDesc* pcm, const char* path, const CodecFormatDesc* codec) = 0;
  virtual int Reserved1() { return 0; }
  virtual int Reserved2() { return 0; }
  virtual int SetAppendInfo(const void* info) = 0;
  virtual int Write(CodecDataBuffer* buffer) = 0;
  virtual int Finish() = 0;
  // The file as it was before the recording.
  virtual int Cancel() = 0;

 protected:
  ~CKruEncoder() = default;
};

// The reader: slots 0, 4, 6, and the PCM of the file for tests.
class CKruReader : public CKruClass {
 public:
  virtual int OpenExisting(const char* path, int mode) = 0;
  virtual int Reserved1() { return 0; }
  virtual int Reserved2() { return 0; }
  virtual int Reserved3() { return 0; }
  virtual int GetCodecFormat(CodecFormatDesc* out) = 0;
  virtual int Reserved5() { return 0; }
  // The 1560-byte block that lets the encoder continue the file; null without an open file.
  virtual const void* GetAppendInfo() = 0;
  // Every PCM byte of the open file, in order.
  virtual int ReadPcm(std::vector<uint8_t>* out) = 0;

 protected:
  ~CKruReader() = default;
};

class VS_PLATFORM_API CKruInstance {
 public:
  static constexpr int kEncoderKind = 1;
  static constexpr int kReaderKind = 2;
  static constexpr size_t kAppendInfoSize = 1560;
  static constexpr size_t kHeaderSize = 64;
  static constexpr size_t kIndexEntries = 4096;
  static constexpr uint32_t kChunkBytes = 4u << 20;

  explicit CKruInstance(const char* plugInFolder);
  ~CKruInstance();
  CKruInstance(const CKruInstance&) = delete;
  CKruInstance& operator=(const CKruInstance&) = delete;

  // 0 and the class of `kind`, else an error and null.
  int GetClassInterface(int kind, CKruClass** out);
  const std::string& PlugInFolder() const { return folder_; }

 private:
  struct Classes;
  std::string folder_;
  std::unique_ptr<Classes> classes_;
};
