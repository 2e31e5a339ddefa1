/*
 * Reads WAV files through a RIFF parser, and turns coded audio into samples with an ACM decoder.
 * CreateParser opens and scans the file, leaving the fact count and the marker chunks for later
 * calls. OpenDecoder picks an output format and prepares the buffers; DecoderSeeked then sets how
 * many frames may still come out, and Decode spends that budget while Fill moves data from parser
 * to decoder to caller. Durations and the frame budget both rest on CodedFrames, so they agree.
 * The text methods describe the file's format, asking ACM about tags they don't know themselves.
 */
#include "modules/wav_reader/wave_stream_reader.h"

#include <cstdio>
#include <cstring>

#include "common/stream/results.h"
#include "common/stream/riff_file_interface.h"
#include "common/stream/wave_file_reader_interface.h"
#include "common/wave/riff_facts.h"
#include "common/wave/speaker_list.h"
#include "kernel/byte_reader.h"
#include "kernel/debug.h"

namespace {

constexpr WORD kTagMsAdpcm = 0x0002;
constexpr WORD kTagAlaw = 0x0006;
constexpr WORD kTagMulaw = 0x0007;
constexpr WORD kTagImaAdpcm = 0x0011;
constexpr WORD kTagGsm610 = 0x0031;

// Values go through C varargs, so strings must be passed as c_str(). Text beyond 511 characters is
// cut.
std::string Format(const char* pattern, auto... values) {
  char text[512];
  std::snprintf(text, sizeof(text), pattern, values...);
  return text;
}

}  // namespace

bool WaveStreamReader::IsDirect(const WaveFormat& format) {
  const WORD bits = format.BitsPerSample();
  const WORD channels = format.Channels();
  // Tells packed 24-bit samples from wider containers: stereo with a block of 6 bytes gives 3,
  // with a block of 8 gives 4. The channel test also prevents a division by zero.
  const bool threeBytes = channels && format.BlockAlign() / channels == 3;
  switch (format.FormatTag()) {
    case kWaveFormatPcm:
      // Plain PCM is limited to two channels here; the extensible branch below sets no channel
      // limit.
      return channels <= 2 && (bits == 8 || bits == 16 || ((bits == 20 || bits == 24) && threeBytes));
    case kWaveFormatIeeeFloat:
      return channels <= 2 && bits == 32;
    case kWaveFormatExtensible: {
      const WORD valid = format.ValidBitsField();
      switch (format.GetSubFormatTag()) {
        case kWaveFormatPcm:
          // 8 and 16 bits must be fully used, while a packed 24-bit container may carry 20 valid
          // bits.
          return ((bits == 8 || bits == 16) && valid == bits) || (bits == 24 && threeBytes && (valid == 24 || valid == 20));
        case kWaveFormatIeeeFloat:
          return bits == 32 && valid == 32;
        default:
          return false;
      }
    }
    default:
      return false;
  }
}

HRESULT WaveStreamReader::CreateParser(const char* path, StreamRef<IStreamFile>* parser) {
  // Cleared first, so that an open that fails early can't leave the previous file's markers
  // behind.
  markerChunks_.clear();
  StreamRef<IRiffFile> riff = CreateStream<IRiffFile>(kClassRiffFile);
  if (!riff) return E_FAIL;
  riff->SetFileName(path);
  // Opened once for the parse, the chunk scans and the base's look at the format: the parser hands
  // it over open.
  riff->Open(kStreamFileRead);
  StreamRef<IWaveFileReader> wave = CreateStream<IWaveFileReader>(kClassWaveFileReader);
  if (!wave) return E_FAIL;
  const LONG attached = wave->Attach(riff.Get());
  if (FAILED(attached)) return attached;
  // Turns exceptions and negative counts into 0 bytes, so the scans see a failed read as a short
  // one. It holds riff by reference and must not outlive this function.
  const RiffReadAt read = [&riff](uint64_t at, void* into, size_t count) -> size_t {
    try {
      riff->Seek(static_cast<int64_t>(at), 0);
      const LONG got = riff->Read(into, static_cast<DWORD>(count));
      return got > 0 ? static_cast<size_t>(got) : 0;
    } catch (const CVsSSException&) {
      return 0;
    }
  };
  const uint64_t size = riff->GetSize();
  // A data chunk that runs past the end of the file is what a crash during recording leaves: the
  // RIFF layer limits it to the file, and the take reads to its last whole frame.
  const RiffFacts facts = ScanRiffFacts(size, read);
  if (facts.dataOverruns) OutputDebugStringA("WaveStreamReader: data chunk cut short, reading the frames present\n");
  // kNoFact keeps a missing fact chunk apart from one that states a count of zero.
  factFrames_ = facts.hasFact ? facts.factFrames : kNoFact;
  // The chunks of the markers, for whoever reads them: the file helper reads no file for them.
  if (!ReadChunkImage(size, read, false, kMarkerChunkIds, markerChunks_)) markerChunks_.clear();
  // The scans move the file position, so it is put back to the start before the parser is handed
  // over.
  riff->Seek(0, 0);
  *parser = StreamRef<IStreamFile>(static_cast<IStreamFile*>(wave.Detach()));
  return S_OK;
}

// Serves the marker chunks in two steps: a call with size 0 or no buffer returns the size needed,
// say 120, and a second call with at least 120 bytes gets the data. A smaller buffer fails and
// leaves the size as it was. Other keys, and this one without a parser, go to the base class.
HRESULT WaveStreamReader::GetAttribute(const char* key, DWORD type, void* value, LONG* size) {
  if (key && std::strcmp(key, attribute_keys::kWaveReaderMarkerChunks) == 0 && type == kAttributeBytes && Parser()) {
    if (!size || markerChunks_.empty()) return E_FAIL;
    const LONG whole = static_cast<LONG>(markerChunks_.size());
    if (*size == 0 || !value) {
      *size = whole;
      return S_OK;
    }
    if (*size < whole) return E_FAIL;
    std::memcpy(value, markerChunks_.data(), markerChunks_.size());
    *size = whole;
    return S_OK;
  }
  return StreamReaderBase::GetAttribute(key, type, value, size);
}

std::vector<BYTE> WaveStreamReader::ParserFormat() {
  auto* wave = static_cast<IWaveFileReader*>(Parser());
  const BYTE* format = wave->GetFormat();
  if (!format) return {};
  // The parser's block holds at least 36 bytes, its extension cut to what the chunk holds.
  const vs::kernel::ByteReader head({format, 36});
  const WORD tag = head.U16At(0);
  const WORD extra = head.U16At(16);
  // PCM takes the bare 18-byte header whatever its extension word says; other tags add the
  // extension, so 32 extra bytes give 50.
  const size_t size = tag == kWaveFormatPcm ? 18 : 18u + extra;
  return std::vector<BYTE>(format, format + size);
}

HRESULT WaveStreamReader::OpenDecoder(WaveFormat* decoded) {
  decoder_.Close();
  // Input and output left from an earlier decoder must not reach the new one.
  fill_ = produced_ = 0;
  drained_ = false;
  DWORD largest = 0;
  MMRESULT error = acmMetrics(nullptr, ACM_METRIC_MAX_SIZE_FORMAT, &largest);
  if (error != MMSYSERR_NOERROR) return AcmResult(error);
  // Sized from the largest format ACM reports, with a floor of 32 bytes, plus room for one
  // WaveFormat; zeroed so that fields ACM leaves alone read as 0.
  std::vector<BYTE> suggested(std::max<DWORD>(2 * largest, 2 * 16) + WaveFormat::kSize, 0);
  std::vector<BYTE> source = FileFormatBytes();
  // With no flags set, the choice of output format is left to ACM. The decoder is opened only if a
  // suggestion came back, and a failure of either step is reported as a missing decoder.
  if (acmFormatSuggest(nullptr, AcmStream::Wfx(source.data()), AcmStream::Wfx(suggested.data()),
                       static_cast<DWORD>(suggested.size()), 0) != MMSYSERR_NOERROR ||
      decoder_.Open(source.data(), suggested.data()) != MMSYSERR_NOERROR) {
    decoder_.Close();
    return VLS_E_NO_DECODER;
  }
  error = decoder_.Prepare(kSourceBlock, 3, 2);
  if (error != MMSYSERR_NOERROR) {
    decoder_.Close();
    return AcmResult(error);
  }
  *decoded = WaveFormat::FromBytes(suggested.data(), suggested.size());
  // The suggestion comes from an installed codec, so its fields are checked before success is
  // reported.
  if (!IsConsistent(*decoded)) {
    decoder_.Close();
    return VLS_E_NO_DECODER;
  }
  return S_OK;
}

// Must run after the parser has moved, because the budget is worked out from its current position.
void WaveStreamReader::DecoderSeeked() {
  fill_ = produced_ = 0;
  drained_ = false;
  // The decoder hands out no more than the duration says: a fact count ends the last block, and
  // a partial block at the end of the data gives nothing.
  const DWORD perBlock = SamplesPerBlock();
  const DWORD align = FileFormat().BlockAlign();
  if (perBlock == 0 || align == 0 || !Parser()) {
    // UINT64_MAX means no limit: without a known block size, the position can't be turned into
    // frames.
    framesLeft_ = UINT64_MAX;
    return;
  }
  // Divides first, to count whole blocks. At byte 2048 with 1024-byte blocks of 1012 frames, 2024
  // frames lie before; of 5000 in total, 2976 remain.
  const uint64_t before = Parser()->Tell() / align * perBlock;
  const uint64_t total = CodedFrames();
  framesLeft_ = total > before ? total - before : 0;
}

void WaveStreamReader::Decode(BYTE* destination, DWORD count, DWORD* read) {
  const DWORD align = OutputWave() ? OutputWave()->BlockAlign() : 0;
  if (align == 0) throw CVsSSException(E_FAIL);
  // Rounds down to whole frames, then caps at the budget: 1003 bytes at 4 per frame become 1000,
  // or 400 if only 100 frames are left.
  count = static_cast<DWORD>(std::min<uint64_t>(count / align, framesLeft_) * align);
  // Fill adds to the caller's count instead of setting it, so the starting value is needed to
  // charge only the frames delivered by this call.
  const DWORD start = *read;
  Fill(destination, count, read);
  if (framesLeft_ != UINT64_MAX) framesLeft_ -= (*read - start) / align;
}

void WaveStreamReader::Fill(BYTE* destination, DWORD count, DWORD* read) {
  // A reference, so what this call doesn't use stays pending for the next one.
  DWORD& pending = Pending();
  while (count > 0) {
    if (pending > 0) {
      const DWORD take = std::min(pending, count);
      // Pending bytes are the tail of the last output: with 4096 produced and 1096 pending,
      // copying starts at offset 3000.
      std::memcpy(destination, decoder_.Destination() + (produced_ - pending), take);
      destination += take;
      count -= take;
      pending -= take;
      *read += take;
      continue;
    }
    if (drained_) return;
    // The start of the source buffer may still hold an incomplete block from the previous
    // conversion, so only the rest is filled.
    const DWORD want = kSourceBlock - fill_;
    const LONG got = want ? Parser()->Read(decoder_.Source() + fill_, want) : 0;
    fill_ += got > 0 ? static_cast<DWORD>(got) : 0;
    // Once the data ends, the last conversions carry the end flag: a partial last block comes out
    // padded with silence and the decoder gives what it still holds.
    const bool atEnd = want > 0 && got < static_cast<LONG>(want);
    DWORD produced = 0;
    DWORD consumed = 0;
    const MMRESULT error =
        decoder_.Convert(fill_, atEnd ? ACM_STREAMCONVERTF_END : ACM_STREAMCONVERTF_BLOCKALIGN, &produced, &consumed);
    if (error != MMSYSERR_NOERROR) throw CVsSSException(AcmResult(error));
    // Moves the unconsumed input to the front, where the next read continues it. The ranges may
    // overlap, hence memmove.
    if (consumed < fill_) std::memmove(decoder_.Source(), decoder_.Source() + consumed, fill_ - consumed);
    fill_ -= consumed;
    produced_ = pending = produced;
    // The end flag alone isn't enough: the decoder may still hold output, so conversions go on
    // until one gives nothing.
    if (atEnd && produced == 0) drained_ = true;
  }
}

// Frames in one coded block, or 0 when unknown; callers must test for 0 before relying on it.
DWORD WaveStreamReader::SamplesPerBlock() const {
  const WaveFormat& format = FileFormat();
  const std::vector<BYTE>& bytes = FileFormatBytes();
  switch (format.FormatTag()) {
    case kTagAlaw:
    case kTagMulaw:
      return 1;
    case kTagMsAdpcm:
    case kTagImaAdpcm:
    case kTagGsm610:
      // The extension's first word.
      return format.ExtraSize() >= 2 ? vs::kernel::ByteReader(bytes).U16At(18) : 0;
    case 0x0125: {
      const DWORD perBlock = vs::kernel::ByteReader(bytes).U16At(40);
      return format.SamplesPerSec() == 4000 ? 2 * perBlock : perBlock;
    }
    default:
      return 0;
  }
}

uint64_t WaveStreamReader::CodedFrames() const {
  const WaveFormat& format = FileFormat();
  const DWORD align = format.BlockAlign();
  const DWORD perBlock = SamplesPerBlock();
  if (perBlock == 0 || align == 0) {
    // Nothing better than the average byte rate (MPEG in RIFF and its kin), in frames.
    if (format.AvgBytesPerSec() == 0) return 0;
    // Widened before multiplying, to avoid 32-bit overflow. 160000 bytes at 16000 bytes per second
    // and 44100 Hz give 441000 frames.
    return static_cast<uint64_t>(DataSize()) * format.SamplesPerSec() / format.AvgBytesPerSec();
  }
  // A fact count that ends in the last block, whole or not, is the frames the coder was given;
  // without one, a partial last block counts for nothing.
  const uint64_t started = (static_cast<uint64_t>(DataSize()) + align - 1) / align;
  if (factFrames_ != kNoFact && started > 0 && factFrames_ <= started * perBlock &&
      factFrames_ > (started - 1) * perBlock) {
    return factFrames_;
  }
  return DataSize() / align * perBlock;
}

HRESULT WaveStreamReader::CodedDuration(StreamPosition* duration) {
  StreamPosition source;
  source.unit = kUnitFrames;
  source.value = static_cast<int64_t>(CodedFrames());
  return ConvertStreamPosition(duration, &source, GetOutputFormat());
}

std::string WaveStreamReader::FormatTypeText() {
  const WaveFormat& format = FileFormat();
  switch (format.FormatTag()) {
    case kWaveFormatPcm:
      return "PCM";
    case kWaveFormatIeeeFloat:
      return "IEEE Float";
    case kWaveFormatExtensible:
      switch (format.GetSubFormatTag()) {
        case kWaveFormatPcm:
          return "PCM (WaveFormatExTensible)";
        case kWaveFormatIeeeFloat:
          return "IEEE Float (WaveFormatExTensible)";
        default:
          return "Unknown (WaveFormatExTensible)";
      }
    default: {
      std::string name;
      // A tag ACM can't name gives an empty string, not an error.
      return AcmTagName(format.FormatTag(), &name) ? name : std::string();
    }
  }
}

std::string WaveStreamReader::FormatNameText() {
  const WaveFormat& format = FileFormat();
  const WORD channels = format.Channels();
  auto plainWord = [&]() -> std::string {
    if (channels == 1) return "Mono";
    if (channels == 2) return "Stereo";
    return Format("%d.0ch", channels);
  };
  switch (format.FormatTag()) {
    case kWaveFormatPcm:
      return Format("%dHz %dbit %s", format.SamplesPerSec(), format.BitsPerSample(), plainWord().c_str());
    case kWaveFormatIeeeFloat:
      return Format("%dHz %dbit (float) %s", format.SamplesPerSec(), format.BitsPerSample(), plainWord().c_str());
    case kWaveFormatExtensible: {
      std::string word = plainWord();
      // Mask bit 0x8 is the low-frequency speaker, counted after the dot: six channels read
      // "5.1ch" with it and "6.0ch" without.
      if (channels > 2 && (format.ChannelMask() & 0x8)) word = Format("%d.1ch", channels - 1);
      const char* pattern = format.GetSubFormatTag() == kWaveFormatIeeeFloat ? "%dHz %dbit (float) %s" : "%dHz %dbit %s";
      return Format(pattern, format.SamplesPerSec(), format.GetValidBits(), word.c_str());
    }
    default: {
      std::string name;
      const std::vector<BYTE>& bytes = FileFormatBytes();
      return AcmFormatName(bytes.data(), 18u + format.ExtraSize(), &name) ? name : std::string();
    }
  }
}

std::string WaveStreamReader::FileInfoText() {
  std::string text = "Format\t" + FormatTypeText() + "\r\nDescription\t" + FormatNameText() + "\r\n";
  const WaveFormat& format = FileFormat();
  // Only extensible formats carry a speaker mask, and mono and stereo are already named in the
  // description.
  if (format.FormatTag() == kWaveFormatExtensible && format.Channels() > 2) {
    char speakers[256];
    SpeakerList::FromMask(format.ChannelMask()).ToText(speakers, sizeof(speakers));
    text += std::string("Speakers\t(") + speakers + ")\r\n";
  }
  return text;
}
