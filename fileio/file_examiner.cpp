#include "fileio/file_examiner.h"

#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstring>

#include "common/results.h"
#include "fileio/file_kinds.h"
#include "fileio/stream_access.h"
#include "kernel/files.h"

namespace fileio {

namespace {

bool IsFile(const char* path) {
  const DWORD attributes = GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// "X:\Track02.cda" names a track of the disc in drive X, which no file system here shows as a
// file: its reader answers for it.
bool IsCdTrackPath(const char* path) {
  const size_t length = std::strlen(path);
  return length > 6 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
         strcasecmp(path + length - 4, ".cda") == 0;
}

// A reader's refusal as the caller sees it: the stream facility's own codes pass, others become
// "unsupported".
HRESULT Refusal(HRESULT result) {
  return (static_cast<uint32_t>(result) & 0xFFFF0000u) == 0x83EA0000u ? result : VLS_E_UNSUPPORTED_FORMAT;
}

// A file whose header says it is a WAV: when no reader takes it, it is a damaged one.
bool HasWaveHeader(const char* path) {
  std::FILE* file = std::fopen(path, "rb");
  if (!file) return false;
  char header[12] = {};
  const bool wave = std::fread(header, 1, sizeof(header), file) == sizeof(header) && std::memcmp(header, "RIFF", 4) == 0 &&
                    std::memcmp(header + 8, "WAVE", 4) == 0;
  std::fclose(file);
  return wave;
}

std::string Grouped(DWORD value) {
  std::string digits = std::to_string(value);
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(static_cast<size_t>(at), ",");
  return digits;
}

// The readers of coded files give the decoded PCM as the format: the file's own is named by the
// reader, its type and its coded format.
std::string CodedFormatText(const OpenedFile& file) {
  if (file.kind != kFileKindMp3 && file.kind != kFileKindMp2 && file.kind != kFileKindWma) return {};
  std::string type, format;
  if (!TextAttribute(file.reader.Get(), attribute_keys::kFileTypeName, type) || type.empty()) {
    TextAttribute(file.reader.Get(), attribute_keys::kShortFileTypeName, type);
  }
  TextAttribute(file.reader.Get(), attribute_keys::kFormatName, format);
  return type.empty() || format.empty() ? type + format : type + " " + format;
}

}  // namespace

WORD ContainerBits(WORD bits) { return bits <= 8 ? 8 : bits <= 16 ? 16 : 32; }

std::string FormatText(const WaveFormat& format, WORD validBits) {
  if (format.IsFloat()) return "IEEE Float " + std::to_string(format.BitsPerSample()) + " bit";
  if (format.IsPcm()) return "PCM " + std::to_string(validBits) + " bit";
  return "Format " + std::to_string(format.FormatTag());
}

std::string PropertiesText(DWORD rate, WORD bits, WORD channels) {
  std::string layout = channels == 1   ? "Mono"
                       : channels == 2 ? "Stereo"
                       : channels == 6 ? "5.1"
                                       : std::to_string(channels) + " Channels";
  return Grouped(rate) + "Hz " + std::to_string(bits) + " bit " + layout;
}

HRESULT OpenSoundFile(const char* path, LONG typeHint, OpenedFile& file) {
  if (!IsFile(path) && !IsCdTrackPath(path)) return VS_E_FILE_NOT_FOUND;
  HRESULT result = VLS_E_UNSUPPORTED_FORMAT;
  if (const KindModules* kind = typeHint >= 0 ? FindKind(typeHint) : nullptr) {
    result = OpenReader(path, kind->reader, file.reader);
  } else {
    result = OpenReader(path, StreamId(), file.reader);
    // Headerless RAW takes any file, so it is tried only when asked for or named by the extension;
    // kinds that are only written have no reader to try.
    for (const KindModules& other : Kinds()) {
      if (SUCCEEDED(result)) break;
      if (other.kind != kFileKindRaw && !other.reader.IsBlank()) result = OpenReader(path, other.reader, file.reader);
    }
  }
  if (FAILED(result)) {
    result = Refusal(result);
    return result == VLS_E_UNSUPPORTED_FORMAT && HasWaveHeader(path) ? VLS_E_NO_RIFF_CHUNK : result;
  }
  file.kind = KindOfReader(file.reader->GetClassId());
  if (file.kind == kFileKindNone) return VLS_E_UNSUPPORTED_FORMAT;
  if (file.kind == kFileKindProject4) {
    LONG generation = 4;
    IntAttribute(file.reader.Get(), "VLS_FileType", generation);
    file.kind = ProjectKind(generation);
  }
  auto sync = Query<ISyncReader>(file.reader.Get(), kInterfaceSyncReader);
  const StreamFormat* formats = nullptr;
  LONG count = 0;
  const WaveFormat* listed = nullptr;
  if (sync) {
    // The reader's list ends with the decoded format itself.
    if (SUCCEEDED(sync->GetFormats(&formats, &count)) && count >= 1) listed = formats[count - 1].Wave();
  } else if (const StreamFormat* fixed = file.reader->GetOutputFormat(nullptr)) {
    // A reader of one fixed format (the CD track reader) offers no list.
    listed = fixed->Wave();
  }
  if (!listed) return VLS_E_UNSUPPORTED_FORMAT;
  std::vector<BYTE> own;
  if (BytesAttribute(file.reader.Get(), "WaveReader_Format", own) && own.size() >= 16) {
    file.fileFormat = WaveFormat::FromBytes(own.data(), own.size());
  } else {
    file.fileFormat.Assign(*listed);
  }
  const WaveFormat& decoded = *listed;
  file.validBits = decoded.FormatTag() == kWaveFormatExtensible && decoded.ValidBitsField() ? decoded.ValidBitsField()
                                                                                           : decoded.BitsPerSample();
  if (file.fileFormat.FormatTag() == kWaveFormatExtensible && file.fileFormat.ValidBitsField()) {
    file.validBits = file.fileFormat.ValidBitsField();
  }
  if (decoded.SamplesPerSec() == 0 || decoded.Channels() == 0) return VLS_E_UNSUPPORTED_FORMAT;
  file.codedFormatText = CodedFormatText(file);
  StreamPosition duration{kUnitFrames, 0};
  if (SUCCEEDED(file.reader->GetDuration(nullptr, &duration))) file.frames = duration.value;
  if (file.kind == kFileKindVideo) {
    LONG hasSound = 1;
    IntAttribute(file.reader.Get(), "Video_FrameDuration", file.videoFrameDuration);
    IntAttribute(file.reader.Get(), "Video_HasSound", hasSound);
    file.hasSound = hasSound != 0;
  }
  return S_OK;
}

void DescribeFile(const OpenedFile& file, FileInfoRecord& record) {
  const WaveFormat& format = file.fileFormat;
  record.kind = file.kind;
  record.readRate = format.SamplesPerSec();
  record.readBits = file.validBits;
  record.length = file.frames;
  record.duration = record.readRate ? file.frames * 10000000 / record.readRate : -1;
  record.channelMask = format.FormatTag() == kWaveFormatExtensible ? format.ChannelMask() : 0;
  record.signedSamples = file.validBits > 8 ? 1 : 0;
  record.hasSound = file.hasSound ? 1 : 0;
  record.hasVideo = file.kind == kFileKindVideo ? 1 : 0;
  // The video value: the video's frame duration in 100 ns, which tells PAL from NTSC.
  record.videoValue = file.kind == kFileKindVideo ? file.videoFrameDuration : 0;
  record.waveFormat.fill(0);
  std::memcpy(record.waveFormat.data(), format.Bytes(), std::min<size_t>(format.GetSize(), record.waveFormat.size()));
  record.formatText = file.codedFormatText.empty() ? FormatText(format, file.validBits) : file.codedFormatText;
  record.propertiesText = PropertiesText(record.readRate, file.validBits, format.Channels());
}

HRESULT DescribeDefaults(LONG kind, FileInfoRecord& record) {
  if (!FindKind(kind)) return E_INVALIDARG;
  const DWORD rate = record.readRate ? record.readRate : 44100;
  const WORD bits = record.readBits ? record.readBits : 16;
  const WORD channels = record.Channels() ? record.Channels() : 2;
  record.size = kFileInfoRecordSize;
  record.kind = kind;
  record.readRate = rate;
  record.readBits = bits;
  record.length = 0;
  record.duration = 0;
  record.hasSound = 1;
  record.SetWaveFormat(bits == 32 ? kWaveFormatIeeeFloat : kWaveFormatPcm, channels, rate, bits, record.channelMask);
  WaveFormat format = WaveFormat::FromBytes(record.waveFormat.data(), record.waveFormat.size());
  record.formatText = FormatText(format, bits);
  record.propertiesText = PropertiesText(rate, bits, channels);
  return S_OK;
}

}  // namespace fileio
