/*
 * Reads Sun/NeXT AU files: the parser turns the header into a data range and a storage format, and
 * the reader turns stored samples into PCM or float for its decoding base. Opening goes through
 * CreateParser, which attaches the parser to the raw file and then copies the header's encoding
 * and channel count into the reader. Those two values drive the later steps, from block sizes and
 * decoding to duration and seeking, so they must be set first. Storage is counted in half bytes
 * throughout, because a G.721 sample takes only four bits.
 */
#include "modules/rd_au/au_reader_classes.h"

#include <cstdio>
#include <cstring>

#include "common/wave/stream_position.h"
#include "kernel/debug.h"
#include "modules/au_format/au_samples.h"

namespace {

// The format the reader hands on: 16-bit PCM for the companded and G.721 codes, the linear codes
// as PCM of their own width (so that an integer entry of that width reads bit-exact), float for
// the float codes.
WaveFormat DecodedOf(uint32_t encoding, WORD channels, DWORD rate) {
  WaveFormat format;
  uint16_t tag = 0;
  uint16_t bits = 0;
  au::DecodedForm(encoding, tag, bits);
  // Float output is 32 bits wide whatever the file stores, so bits matters only for PCM; 64-bit
  // float files are handed on as 32-bit float too.
  if (tag == 3) {
    format.SetFloat32(rate, channels);
  } else {
    format.SetPcm(rate, bits, channels);
  }
  return format;
}

}  // namespace

HRESULT AuFileParser::QueryInterface(DWORD idLo, DWORD idHi, void** out) {
  OutputDebugStringA("CVsSSAuFileReaderImpl::QueryInterface\n");
  return SoundFileParser::QueryInterface(idLo, idHi, out);
}

HRESULT AuFileParser::Walk(IStreamFile& file) {
  const HRESULT read = au::ReadHeader(file, header_);
  if (FAILED(read)) return read;
  dataStart_ = header_.dataOffset;
  dataSize_ = header_.dataSize;
  // The record the reader's base works with is the file's storage: linear codes as PCM or float of
  // their width, the coded ones under their own tags.
  const WORD channels = static_cast<WORD>(header_.channels);
  // Halves are divided as a double because G.721 needs 0.5 byte per sample, which integer division
  // would turn into 0. For the linear and float codes bytes * 8 gives the width back: 6 halves are
  // 3.0 bytes, so 24 bits.
  const double bytes = au::StorageHalves(header_.encoding) / 2.0;
  switch (header_.encoding) {
    case au::kMulaw: format_ = FormatRecord(7, channels, header_.rate, 8, bytes); break;
    case au::kAlaw: format_ = FormatRecord(6, channels, header_.rate, 8, bytes); break;
    case au::kG721: format_ = FormatRecord(0x40, channels, header_.rate, 4, bytes); break;
    case au::kFloat:
    case au::kDouble: format_ = FormatRecord(3, channels, header_.rate, static_cast<WORD>(bytes * 8), bytes); break;
    default: format_ = FormatRecord(1, channels, header_.rate, static_cast<WORD>(bytes * 8), bytes); break;
  }
  return S_OK;
}

AuStreamReader::AuStreamReader() { OutputDebugStringA("AuReader Construct!!\n"); }

// The caller's reference is assigned only at the end, so a failure leaves it as it was. The file
// must have its name before Attach, and the header may be used only after Attach has succeeded.
HRESULT AuStreamReader::CreateParser(const char* path, StreamRef<IStreamFile>* parser) {
  StreamRef<IStreamFile> file = CreateStream<IStreamFile>(kClassRawFile);
  if (!file) return E_FAIL;
  file->SetFileName(path);
  StreamRef<IStreamFile> created = CreateStream<IStreamFile>(kClassAuParser);
  if (!created) return E_FAIL;
  auto* au = static_cast<AuFileParser*>(created.Get());
  HRESULT attached;
  // Attaching can throw as well as return a failure; both end up as a result code, so this
  // exception does not pass to the caller.
  try {
    attached = au->Attach(file.Get());
  } catch (const CVsSSException& failure) {
    attached = failure.Code();
  }
  if (FAILED(attached)) return attached;
  encoding_ = au->Header().encoding;
  channels_ = au->Header().channels;
  // The decoder states start anew with each file; seeks carry them on.
  G721Reset(states_[0]);
  G721Reset(states_[1]);
  *parser = created;
  return S_OK;
}

std::vector<BYTE> AuStreamReader::ParserFormat() { return static_cast<AuFileParser*>(Parser())->Format(); }

HRESULT AuStreamReader::DecodedFormat(WaveFormat* decoded) {
  *decoded = DecodedOf(encoding_, static_cast<WORD>(channels_), FileFormat().SamplesPerSec());
  return S_OK;
}

// The product is formed in 64 bits and halved last, so half bytes add up before rounding down. 100
// frames of 16-bit stereo are 100 * 2 * 4 = 800 halves, 400 bytes; 100 frames of mono G.721 are 50
// bytes.
DWORD AuStreamReader::FileBytesFor(DWORD frames) const {
  const uint64_t halves = static_cast<uint64_t>(frames) * channels_ * au::StorageHalves(encoding_);
  return static_cast<DWORD>(halves / 2);
}

size_t AuStreamReader::DecodeBlock(const uint8_t* in, size_t bytes, uint8_t* out) {
  return au::Decode(encoding_, static_cast<int>(channels_), in, bytes, states_, out);
}

uint64_t AuStreamReader::Frames() const {
  const uint64_t halves = au::StorageHalves(encoding_);
  // Without an encoding or channels, as before a file is opened, the length is 0 rather than a
  // division by zero. Otherwise 800 bytes of 16-bit mono give 800 * 2 / 4 / 1 = 400 frames, and an
  // incomplete last frame is dropped.
  if (!halves || !channels_) return 0;
  return static_cast<uint64_t>(DataSize()) * 2 / halves / channels_;
}

HRESULT AuStreamReader::CodedDuration(StreamPosition* duration) {
  const StreamPosition frames{kUnitFrames, static_cast<int64_t>(Frames())};
  StreamFormatBlock block;
  block.AssignWave(Decoded());
  // The unit already set in duration chooses what comes out: 8000 frames at 8000 Hz become 1000
  // when it asks for milliseconds.
  return ConvertStreamPosition(duration, &frames, block.Get());
}

void AuStreamReader::CodedSeek(const StreamPosition& request) {
  StreamFormatBlock block;
  block.AssignWave(Decoded());
  StreamPosition frames{kUnitFrames, 0};
  ConvertStreamPosition(&frames, &request, block.Get());
  const uint64_t wanted = static_cast<uint64_t>(std::max<int64_t>(frames.value, 0));
  const uint64_t halves = au::StorageHalves(encoding_);
  // Requests before the start have become 0 above, and requests past the end stop at the data
  // size. The offset counts from the start of the sample data. For mono mu-law, frame 1000 gives
  // 1000 * 2 * 1 / 2 = byte 1000.
  uint64_t offset = std::min<uint64_t>(wanted * halves * channels_ / 2, DataSize());
  Parser()->Seek(static_cast<int64_t>(offset), 0);
  // The position is worked out from the limited offset, not from the request, so a seek past the
  // end reports the place really reached.
  SetPositionFrames(halves && channels_ ? offset * 2 / (halves * channels_) : 0);
}

std::string AuStreamReader::FormatTypeText() {
  if (encoding_ == au::kMulaw) return "\x83\xCA-Law";
  const char* name = au::EncodingName(encoding_);
  // An encoding without a name gives an empty text, since a std::string must not be built from a
  // null pointer.
  return name ? name : "";
}

std::string AuStreamReader::FormatNameText() {
  const WaveFormat& d = Decoded();
  char text[128];
  // The width shown is that of the decoded samples, not of the file: a mu-law file at 8000 Hz
  // reads "8000Hz 16bits mono".
  std::snprintf(text, sizeof(text), "%uHz %ubits %s", static_cast<unsigned>(d.SamplesPerSec()),
                static_cast<unsigned>(d.BitsPerSample()), d.Channels() == 2 ? "stereo" : "mono");
  return text;
}

HRESULT AuStreamReader::GetAttribute(const char* key, DWORD type, void* value, LONG* size) {
  // Integer keys are answered here as four bytes, without looking at size, so value must have room
  // for a LONG. Keys not known here fall through to the base class.
  if (key && type == kAttributeInt && value) {
    auto* parser = static_cast<AuFileParser*>(Parser());
    LONG answer = 0;
    bool known = true;
    if (std::strcmp(key, "HeaderSize") == 0) {
      if (!parser) return E_FAIL;
      answer = static_cast<LONG>(parser->DataStart());
    } else if (std::strcmp(key, "SampleDataSize") == 0) {
      if (!parser) return E_FAIL;
      answer = static_cast<LONG>(parser->GetSize());
    } else if (std::strcmp(key, "AudioFileEncoding") == 0) {
      if (!parser) return E_FAIL;
      answer = static_cast<LONG>(encoding_);
    } else if (std::strcmp(key, "FileType") == 0) {
      answer = static_cast<LONG>(encoding_);
    } else if (std::strcmp(key, "BitPerSample") == 0) {
      answer = Decoded().BitsPerSample();
    } else {
      known = false;
    }
    if (known) {
      std::memcpy(value, &answer, sizeof(answer));
      return S_OK;
    }
  }
  if (key && std::strcmp(key, "Comment") == 0) return type == kAttributeText ? S_OK : E_FAIL;
  return DecodingReader::GetAttribute(key, type, value, size);
}

HRESULT AuStreamReader::CreateWriterSettings(IStreamObject** out) {
  if (!out) return E_POINTER;
  StreamRef<IStreamObject> container = CreateStream<IStreamObject>(kClassAuWriterSettings);
  if (!container) return -1;
  StreamRef<IStreamAttributes> attributes = QueryStream<IStreamAttributes>(container.Get(), kInterfaceAttributes);
  const WaveFormat decoded = Decoded();
  const DWORD type = encoding_;
  // The settings start with the open file's decoded format and its own encoding, so a writer using
  // them begins from the same kind of file. On failure the container is released by its StreamRef
  // and out is not touched.
  if (!attributes ||
      FAILED(attributes->SetAttribute("Au_Format", kAttributeBytes, decoded.Bytes(), static_cast<LONG>(decoded.GetSize()))) ||
      FAILED(attributes->SetAttribute("Au_FileType", kAttributeInt, &type, 4))) {
    return -1;
  }
  *out = container.Detach();
  return S_OK;
}
