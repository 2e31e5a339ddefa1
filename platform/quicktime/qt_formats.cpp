// The sound formats and image codec types of the interface in libavcodec's terms.
#include <iterator>

#include "quicktime/qt_internal.h"

namespace vs::quicktime {

namespace {

// Packet sizes are per channel. Zero in both means the table gives no fixed size, so callers must
// not divide by them unchecked.
struct SoundRow {
  OSType format;
  AVCodecID codec;
  bool pcm;
  int samplesPerPacket;
  int bytesPerPacket;
};

constexpr OSType kMsAdpcm = 0x6D730002;
constexpr OSType kImaWav = 0x6D730011;

// FindSoundFormat takes the first row that matches. With 'ima4' at 64 samples in 34 bytes, 640
// samples of one channel make 10 packets, or 340 bytes.
const SoundRow kSoundRows[] = {
    {QtFourCc('i', 'n', '2', '4'), AV_CODEC_ID_PCM_S24BE, true, 1, 3},
    {QtFourCc('2', '3', 'n', 'i'), AV_CODEC_ID_PCM_S24LE, true, 1, 3},
    {QtFourCc('i', 'n', '3', '2'), AV_CODEC_ID_PCM_S32BE, true, 1, 4},
    {QtFourCc('f', 'l', '3', '2'), AV_CODEC_ID_PCM_F32BE, true, 1, 4},
    {QtFourCc('f', 'l', '6', '4'), AV_CODEC_ID_PCM_F64BE, true, 1, 8},
    {QtFourCc('u', 'l', 'a', 'w'), AV_CODEC_ID_PCM_MULAW, true, 1, 1},
    {QtFourCc('a', 'l', 'a', 'w'), AV_CODEC_ID_PCM_ALAW, true, 1, 1},
    {QtFourCc('i', 'm', 'a', '4'), AV_CODEC_ID_ADPCM_IMA_QT, false, 64, 34},
    {kMsAdpcm, AV_CODEC_ID_ADPCM_MS, false, 0, 0},
    {kImaWav, AV_CODEC_ID_ADPCM_IMA_WAV, false, 0, 0},
    {QtFourCc('M', 'A', 'C', '3'), AV_CODEC_ID_MACE3, false, 6, 2},
    {QtFourCc('M', 'A', 'C', '6'), AV_CODEC_ID_MACE6, false, 6, 1},
    {QtFourCc('Q', 'D', 'M', '2'), AV_CODEC_ID_QDM2, false, 0, 0},
    {QtFourCc('Q', 'D', 'M', 'C'), AV_CODEC_ID_QDMC, false, 0, 0},
    {QtFourCc('Q', 'c', 'l', 'p'), AV_CODEC_ID_QCELP, false, 0, 0},
};

// Searched in both directions, by type and by codec, with the first match winning. A second row
// for the same codec would never be returned by ImageCodecType.
const struct {
  CodecType type;
  AVCodecID codec;
} kImageRows[] = {
    {QtFourCc('r', 'p', 'z', 'a'), AV_CODEC_ID_RPZA},     {QtFourCc('j', 'p', 'e', 'g'), AV_CODEC_ID_MJPEG},
    {QtFourCc('p', 'n', 'g', ' '), AV_CODEC_ID_PNG},      {QtFourCc('r', 'a', 'w', ' '), AV_CODEC_ID_RAWVIDEO},
    {QtFourCc('r', 'l', 'e', ' '), AV_CODEC_ID_QTRLE},    {QtFourCc('S', 'V', 'Q', '1'), AV_CODEC_ID_SVQ1},
    {QtFourCc('m', 'p', '4', 'v'), AV_CODEC_ID_MPEG4},    {QtFourCc('c', 'v', 'i', 'd'), AV_CODEC_ID_CINEPAK},
    {QtFourCc('a', 'v', 'c', '1'), AV_CODEC_ID_H264},     {QtFourCc('h', '2', '6', '3'), AV_CODEC_ID_H263},
};

}  // namespace

// Plain PCM formats are resolved from `bits`, since one format code covers several widths. The
// others come from the table, where `bits` plays no part. An unknown format returns with
// AV_CODEC_ID_NONE and `encodes` false.
SoundFormat FindSoundFormat(OSType format, int bits) {
  SoundFormat found{format, AV_CODEC_ID_NONE, false, 0, 0, false};
  if (format == kSoundNotCompressed || format == k8BitOffsetBinaryFormat || format == k16BitBigEndianFormat ||
      format == k16BitLittleEndianFormat) {
    // 'NONE' is the native form: offset binary at 8 bits, little-endian above.
    const bool big = format == k16BitBigEndianFormat;
    // A width other than 8, 16, 24 or 32 leaves this at NONE, so 12-bit big-endian samples come
    // back with `encodes` false.
    AVCodecID codec = AV_CODEC_ID_NONE;
    if (bits == 8) {
      // Byte order means nothing for single bytes; here the big-endian format selects signed
      // samples instead.
      codec = format == k16BitBigEndianFormat ? AV_CODEC_ID_PCM_S8 : AV_CODEC_ID_PCM_U8;
    } else if (bits == 16) {
      codec = big ? AV_CODEC_ID_PCM_S16BE : AV_CODEC_ID_PCM_S16LE;
    } else if (bits == 24) {
      codec = big ? AV_CODEC_ID_PCM_S24BE : AV_CODEC_ID_PCM_S24LE;
    } else if (bits == 32) {
      codec = big ? AV_CODEC_ID_PCM_S32BE : AV_CODEC_ID_PCM_S32LE;
    }
    if (format == k8BitOffsetBinaryFormat) codec = AV_CODEC_ID_PCM_U8;
    found.codec = codec;
    found.pcm = true;
    found.samplesPerPacket = 1;
    found.bytesPerPacket = bits / 8;
    found.encodes = codec != AV_CODEC_ID_NONE;
    return found;
  }
  for (const SoundRow& row : kSoundRows) {
    if (row.format != format) continue;
    found.codec = row.codec;
    found.pcm = row.pcm;
    found.samplesPerPacket = row.samplesPerPacket;
    found.bytesPerPacket = row.bytesPerPacket;
    // Asks the linked libavcodec, so the answer depends on how that library was built. A format
    // can be known for reading and still have no encoder.
    found.encodes = avcodec_find_encoder(row.codec) != nullptr;
    return found;
  }
  return found;
}

AVCodecID ImageCodec(CodecType type) {
  for (const auto& row : kImageRows) {
    if (row.type == type) return row.codec;
  }
  return AV_CODEC_ID_NONE;
}

// Returns 0 for a codec without a row, so callers must treat 0 as no type.
CodecType ImageCodecType(AVCodecID codec) {
  for (const auto& row : kImageRows) {
    if (row.codec == codec) return row.type;
  }
  return 0;
}

namespace {
// The order is part of the behaviour: it is the order of the dialog's list, and
// CompressorComponent derives its ids from the position. Inserting a row in the middle changes the
// ids of all rows after it.
const CodecEntry kImageCompressors[] = {
    {QtFourCc('r', 'p', 'z', 'a'), "Video"},       {QtFourCc('j', 'p', 'e', 'g'), "Photo - JPEG"},
    {QtFourCc('p', 'n', 'g', ' '), "PNG"},         {QtFourCc('r', 'a', 'w', ' '), "None"},
    {QtFourCc('r', 'l', 'e', ' '), "Animation"},   {QtFourCc('S', 'V', 'Q', '1'), "Sorenson Video"},
    {QtFourCc('m', 'p', '4', 'v'), "MPEG-4 Video"}, {QtFourCc('c', 'v', 'i', 'd'), "Cinepak"},
    {QtFourCc('a', 'v', 'c', '1'), "H.264"},       {QtFourCc('h', '2', '6', '3'), "H.263"},
};
// The first entry is also the fallback that the sound dialog selects when the current format is
// not listed. Each format here must be one FindSoundFormat can resolve.
const CodecEntry kSoundCompressors[] = {
    {kSoundNotCompressed, "None"},
    {QtFourCc('i', 'n', '2', '4'), "24-bit Integer"},
    {QtFourCc('i', 'n', '3', '2'), "32-bit Integer"},
    {QtFourCc('f', 'l', '3', '2'), "32-bit Floating Point"},
    {QtFourCc('f', 'l', '6', '4'), "64-bit Floating Point"},
    {QtFourCc('u', 'l', 'a', 'w'), "mu-Law 2:1"},
    {QtFourCc('a', 'l', 'a', 'w'), "A-Law 2:1"},
    {QtFourCc('i', 'm', 'a', '4'), "IMA 4:1"},
    {kMsAdpcm, "Microsoft ADPCM"},
    {kImaWav, "Intel IMA ADPCM"},
};
}  // namespace

// The table is static, so the caller must not free it, and the pointer stays valid for as long as
// the module is loaded.
const CodecEntry* ImageCompressors(int* count) {
  *count = static_cast<int>(std::size(kImageCompressors));
  return kImageCompressors;
}

const CodecEntry* SoundCompressors(int* count) {
  *count = static_cast<int>(std::size(kSoundCompressors));
  return kSoundCompressors;
}

// The id is a fixed base plus the position counted from one: 'rpza' gives 0x51540001 and 'jpeg'
// 0x51540002. Zero is left to mean that no compressor has this type.
Component CompressorComponent(CodecType type) {
  for (size_t i = 0; i < std::size(kImageCompressors); ++i) {
    if (kImageCompressors[i].type == type) return static_cast<Component>(0x51540000u + i + 1);
  }
  return 0;
}

}  // namespace vs::quicktime
