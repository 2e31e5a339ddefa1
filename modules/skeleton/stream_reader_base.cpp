/*
 * Opens a sound file through a parser object, derives the output formats it can offer, and hands
 * out the sound in the chosen one. AttachFile fills the state the rest works from (file format,
 * data size, offered list, current output format) and leaves the file closed; StartReading or
 * BeginReading opens it again and returns to position_. From there ReadData either lets the
 * decoder hook fill the buffer or reads whole frames and converts them, Fill passes them to the
 * pump, and Taken moves position_ on. Reading, seeking and the choice of format share the pump's
 * lock.
 */
#include "modules/skeleton/stream_reader_base.h"

#include <algorithm>
#include <cstring>

#include "common/stream/host_info.h"
#include "common/stream/results.h"
#include "common/wave/stream_position.h"

StreamReaderBase::StreamReaderBase() {
  // When the result is false, AttachFile has to hand output_ to the pump's base itself.
  baseTakesList_ = pump_.Create(this, &offered_);
  ThrowIfFailed(output_.AssignWave(WaveFormat()));
}

StreamReaderBase::~StreamReaderBase() {
  // The worker goes first, while the members its callbacks use still exist; they are destroyed
  // after this body.
  pump_.StopWorker();
  // offered_ was handed over at creation and dies with this object, so the base must let go of its
  // format source here.
  if (pump_.BaseNode()) pump_.Base().SetFormatSource(nullptr);
}

// Each cast picks the base through which the IStreamObject pointer is formed. With several
// interface bases these are different addresses, and a caller that goes on to use the pointer as
// the requested interface needs the matching one. An unknown id gives null, and no reference is
// counted here.
IStreamObject* StreamReaderBase::FindInterface(const StreamId& id) {
  if (id == ClassId() || id == kCategoryReader || id == kInterfaceStream) return static_cast<IStreamReader*>(this);
  if (id == kInterfaceAttributes) return static_cast<IStreamAttributes*>(this);
  if (id == kInterfaceFileInfo) return static_cast<IFileInfo*>(this);
  if (id == kInterfaceSyncReader) return static_cast<ISyncReader*>(this);
  return nullptr;
}

// Later arithmetic relies on this check: GetDuration and SetPosition divide by the block align,
// CodedDuration by the average byte rate. For linear formats the bytes per channel must hold the
// stated bits: 24-bit stereo with a block align of 6 has 3 bytes per channel and needs (24 + 7) /
// 8 = 3, so it passes. A block align of 5 for two channels fails on the remainder.
bool StreamReaderBase::IsConsistent(const WaveFormat& format) {
  const WORD channels = format.Channels();
  if (format.SamplesPerSec() == 0 || format.SamplesPerSec() > kMaxSampleRate || channels == 0 || channels > 32 ||
      format.BlockAlign() == 0) {
    return false;
  }
  if (format.IsPcmOrFloat()) {
    const WORD bits = format.BitsPerSample();
    if (bits == 0 || format.BlockAlign() % channels != 0) return false;
    const DWORD container = format.BlockAlign() / channels;
    return container >= (bits + 7u) / 8u && container <= 8 && format.GetValidBits() <= bits &&
           format.GetValidBits() > 0;
  }
  // Coded formats: their durations and seeks go by the average byte rate.
  return format.AvgBytesPerSec() != 0;
}

// The order matters, because AttachFile makes entry 0 the initial output format. A plain 16-bit
// file gets one entry, its own format; a plain 24-bit PCM file gets 16-bit PCM, 32-bit float,
// 24-bit PCM and extensible 24-bit PCM, in that order. Rate and channel count are the same in all
// entries.
std::vector<WaveFormat> StreamReaderBase::BuildFormatList(const WaveFormat& decoded) {
  const DWORD rate = decoded.SamplesPerSec();
  const WORD bits = decoded.BitsPerSample();
  const WORD channels = decoded.Channels();
  const bool extensible = decoded.FormatTag() == kWaveFormatExtensible;
  // Only an extensible format carries a channel mask; the others go on with 0.
  const DWORD mask = extensible ? decoded.ChannelMask() : 0;
  auto pcm = [&](WORD b) {
    WaveFormat f;
    f.SetPcm(rate, b, channels);
    return f;
  };
  auto flt = [&] {
    WaveFormat f;
    f.SetFloat32(rate, channels);
    return f;
  };
  auto extPcm = [&](WORD b, WORD valid, DWORD m) {
    WaveFormat f;
    f.SetExtensiblePcm(rate, b, channels, valid, m);
    return f;
  };
  auto extFloat = [&](WORD b, WORD valid, DWORD m) {
    WaveFormat f;
    f.SetExtensibleFloat(rate, b, channels, valid, m);
    return f;
  };
  // An unchanged copy, so an extensible source can also be had with its own mask and valid bits.
  auto same = [&] {
    WaveFormat f;
    f.Assign(decoded);
    return f;
  };
  if (extensible) {
    // Up to 16 bits, the plain form comes first and the extensible original second.
    if (bits <= 16) return {pcm(bits), same()};
    if (decoded.GetSubFormatTag() == kWaveFormatPcm) {
      return {pcm(16), flt(), pcm(bits), extPcm(16, 16, mask), extFloat(32, 0, mask), same()};
    }
    return {pcm(16), pcm(24), flt(), extPcm(16, 16, mask), extPcm(24, 24, mask), same()};
  }
  if (bits <= 16) return {pcm(bits)};
  if (decoded.FormatTag() == kWaveFormatPcm) return {pcm(16), flt(), pcm(bits), extPcm(bits, 0, 0)};
  // Reached by plain formats above 16 bits whose tag is not PCM. For 32-bit float this offers
  // 16-bit and 24-bit PCM, float, extensible 24-bit PCM and extensible 32-bit float.
  return {pcm(16), pcm(24), flt(), extPcm(24, 24, 0), extFloat(bits, 0, 0)};
}

// Drops the references and nothing else: Close is not called here, and the format and position
// fields keep their values.
void StreamReaderBase::ReleaseFile() {
  attributes_.Reset();
  file_.Reset();
}

// Works in a fixed order: parser, format record, consistency check, then either the host's limits
// or the decoder, and last the offered list and the initial output format. On success the file is
// closed again but file_ is kept for reading later.
HRESULT StreamReaderBase::AttachFile(const char* path) {
  try {
    ReleaseFile();
    StreamRef<IStreamFile> parser;
    const HRESULT created = CreateParser(path, &parser);
    if (FAILED(created)) return created;
    if (!parser) return E_FAIL;
    // Attributes are optional. If the parser has none, the reference stays empty, GetAttribute
    // answers from its own table and SetAttribute fails.
    attributes_ = QueryStream<IStreamAttributes>(parser.Get(), kInterfaceAttributes);
    file_ = parser;
    // A parser that opened the file to parse it hands it over open.
    if (file_->IsOpen()) {
      file_->Seek(0, 0);
    } else {
      file_->Open(kStreamFileRead);
    }

    std::vector<BYTE> bytes = ParserFormat();
    // A wave format record needs 16 bytes to reach through its bits-per-sample field.
    if (bytes.size() < 16) {
      ReleaseFile();
      return E_FAIL;
    }
    // Padding with zeros gives FromBytes a full-sized record even when the file stores only the
    // 16-byte PCM form.
    bytes.resize(std::max<size_t>(bytes.size(), WaveFormat::kSize), 0);
    const WaveFormat format = WaveFormat::FromBytes(bytes.data(), bytes.size());
    if (!IsConsistent(format)) {
      file_->Close();
      ReleaseFile();
      return VLS_E_UNSUPPORTED_FORMAT;
    }
    // The format's own size, extension included, can be larger than what the parser returned.
    // Padding up to it lets CreateWriterSettings pass GetSize() bytes from this vector without
    // reading past its end.
    bytes.resize(std::max<size_t>(bytes.size(), format.GetSize()), 0);
    fileFormatBytes_ = std::move(bytes);
    fileFormat_ = format;
    hasFileFormat_ = true;
    // dataSize_ has 32 bits, so a larger size is clamped instead of wrapping: 5,000,000,000 bytes
    // become 4,294,967,295.
    dataSize_ = static_cast<DWORD>(std::min<uint64_t>(file_->GetSize(), 0xFFFFFFFFu));

    WaveFormat decoded = format;
    if (ReadsDirectly(format)) {
      // These limits apply to directly read formats; a decoded one goes by what OpenDecoder
      // returns. Each property above the basic level needs its own host flag: a 24-bit stereo file
      // at 96000 Hz needs both the deep and the fast flag.
      const DWORD flags = ModuleState().hostFlags;
      if ((!(flags & VLS_HOST_READ_DEEP) && format.BitsPerSample() > 16) ||
          (!(flags & VLS_HOST_READ_FAST) && format.SamplesPerSec() > 48000) ||
          (!(flags & VLS_HOST_READ_CHANNELS) && format.Channels() > 2)) {
        file_->Close();
        ReleaseFile();
        return VLS_E_UNSUPPORTED_FORMAT;
      }
    } else {
      // ReadData runs the decoder under this same lock, so it can't be used while it is being set
      // up.
      std::lock_guard<std::recursive_mutex> hold(pump_.Lock());
      const HRESULT opened = OpenDecoder(&decoded);
      if (FAILED(opened)) {
        file_->Close();
        ReleaseFile();
        return opened;
      }
    }

    offered_.Assign(OutputFormats(decoded), OutputFlags());
    // A concrete reader can refuse the file at this point by returning no formats.
    if (offered_.Empty()) {
      file_->Close();
      ReleaseFile();
      return VLS_E_UNSUPPORTED_FORMAT;
    }
    ThrowIfFailed(output_.AssignWave(offered_.At(0)));
    if (!baseTakesList_) pump_.Base().SetOwnFormat(output_.Get());
    pending_ = 0;
    // Set after AssignWave, which was called without flags. SelectFormat carries this value over
    // to later formats.
    output_.Get()->flags = OutputFlags();
    file_->Close();
    return S_OK;
  } catch (const CVsSSException& failure) {
    if (file_ && file_->IsOpen()) file_->Close();
    ReleaseFile();
    return failure.Code();
  } catch (const std::bad_alloc&) {
    ReleaseFile();
    return E_OUTOFMEMORY;
  }
}

HRESULT StreamReaderBase::DetachFile() {
  ReleaseFile();
  dataSize_ = 0;
  return S_OK;
}

// Either argument may be null. The headers belong to offered_, and the next AttachFile assigns
// that list anew.
HRESULT StreamReaderBase::GetFormats(const StreamFormat** formats, LONG* count) {
  if (formats) *formats = offered_.Headers();
  if (count) *count = offered_.Count();
  return S_OK;
}

// An index outside the list changes nothing and still returns S_OK. Output format and converter
// target change together under the lock, so ReadData doesn't see one without the other.
HRESULT StreamReaderBase::SelectFormat(LONG index) {
  if (!offered_.Has(index)) return S_OK;
  // Saved first because AssignWave sets up the block anew and would otherwise lose the flags
  // AttachFile put there.
  const DWORD flags = output_.Get() ? output_.Get()->flags : 0;
  std::lock_guard<std::recursive_mutex> hold(pump_.Lock());
  if (SUCCEEDED(output_.AssignWave(offered_.At(index), flags))) {
    converter_.SetTarget(OutputWave());
  }
  return S_OK;
}

// Estimates the time from the average byte rate: 480,000 bytes at 16,000 bytes per second give
// 30,000 ms. Fractions of a millisecond are dropped. The division relies on IsConsistent having
// refused coded formats with a rate of zero.
HRESULT StreamReaderBase::CodedDuration(StreamPosition* duration) {
  const double ms = static_cast<double>(dataSize_) / fileFormat_.AvgBytesPerSec() * 1000.0;
  const StreamPosition source = MakeStreamPosition(kUnitMilliseconds, static_cast<int64_t>(static_cast<DWORD>(ms)));
  return ConvertStreamPosition(duration, &source, output_.Get());
}

// Linear formats count frames exactly: 1,764,000 bytes with a block align of 4 are 441,000 frames,
// and an incomplete last frame is not counted. The result comes in the unit the caller set in
// *duration. Before any file was attached the value is 0.
HRESULT StreamReaderBase::GetDuration(IStreamPin*, StreamPosition* duration) {
  if (!duration) return E_POINTER;
  if (!hasFileFormat_) {
    duration->value = 0;
    return S_OK;
  }
  if (!fileFormat_.IsPcmOrFloat()) return CodedDuration(duration);
  const StreamPosition frames = MakeStreamPosition(kUnitFrames, dataSize_ / fileFormat_.BlockAlign());
  return ConvertStreamPosition(duration, &frames, output_.Get());
}

// position_ counts frames; the caller's unit in *position decides what it is converted to.
HRESULT StreamReaderBase::GetPosition(IStreamPin*, StreamPosition* position) {
  if (!position) return E_POINTER;
  std::lock_guard<std::recursive_mutex> hold(pump_.Lock());
  const StreamPosition frames = MakeStreamPosition(kUnitFrames, static_cast<int64_t>(position_));
  return ConvertStreamPosition(position, &frames, output_.Get());
}

// Turns the request into milliseconds, then into a byte offset rounded down to a block start. With
// 16,000 bytes per second and a block align of 417, a request for 2500 ms gives 16 * 2500 =
// 40,000, which becomes 39,615. The caller, SetPosition, holds the lock and has made sure the file
// is open.
void StreamReaderBase::CodedSeek(const StreamPosition& request) {
  StreamPosition ms = MakeStreamPosition(kUnitMilliseconds);
  ConvertStreamPosition(&ms, &request, output_.Get());
  const int64_t milliseconds = std::max<int64_t>(ms.value, 0);
  const DWORD align = fileFormat_.BlockAlign();
  uint64_t offset = static_cast<uint64_t>(fileFormat_.AvgBytesPerSec() / 1000) * milliseconds;
  offset -= offset % align;
  // Clamped after the rounding, so a request past the end lands exactly on the end of the data.
  offset = std::min<uint64_t>(offset, dataSize_);
  file_->Seek(static_cast<int64_t>(offset), 0);
  // position_ takes the requested time in frames, not the rounded byte offset.
  StreamPosition frames = MakeStreamPosition(kUnitFrames);
  ConvertStreamPosition(&frames, &request, output_.Get());
  position_ = static_cast<uint64_t>(std::max<int64_t>(frames.value, 0));
}

// Serves open and closed files alike. A negative request counts as 0.
HRESULT StreamReaderBase::SetPosition(IStreamPin*, StreamPosition* request) {
  if (!request) return E_POINTER;
  try {
    std::lock_guard<std::recursive_mutex> hold(pump_.Lock());
    StreamPosition frames = MakeStreamPosition(kUnitFrames);
    ConvertStreamPosition(&frames, request, output_.Get());
    const uint64_t wanted = static_cast<uint64_t>(std::max<int64_t>(frames.value, 0));
    // With no open file the place is just remembered; OpenForReading passes it back in once the
    // file is open.
    if (!file_ || !file_->IsOpen()) {
      pump_.Seeked();
      position_ = wanted;
      return S_OK;
    }
    if (fileFormat_.IsPcmOrFloat()) {
      // Clamping in bytes and dividing back keeps position_ within the file. With 1002 data bytes
      // and a block align of 4, a request for frame 300 gives offset 1002 and position 250.
      const uint64_t offset = std::min<uint64_t>(wanted * fileFormat_.BlockAlign(), dataSize_);
      file_->Seek(static_cast<int64_t>(offset), 0);
      position_ = offset / fileFormat_.BlockAlign();
    } else {
      CodedSeek(*request);
    }
    // These resets follow the file's seek, so DecoderSeeked already finds the file at its new
    // place.
    pending_ = 0;
    DecoderSeeked();
    pump_.Seeked();
    return S_OK;
  } catch (const CVsSSException& failure) {
    return failure.Code();
  }
}

// Must have run before ReadData takes its direct path, which relies on the converter knowing both
// formats.
void StreamReaderBase::PrepareConverter() {
  converter_.SetSource(&fileFormat_);
  converter_.SetTarget(OutputWave());
}

// Delivers at most `count` bytes in the output format, and *read is 0 whenever nothing could be
// read. It doesn't advance position_ itself; Taken does that afterwards. Failures leave as
// CVsSSException.
void StreamReaderBase::ReadData(BYTE* destination, DWORD count, DWORD* read) {
  std::lock_guard<std::recursive_mutex> hold(pump_.Lock());
  *read = 0;
  if (!file_) throw CVsSSException(E_FAIL);
  if (HasDecoder()) {
    Decode(destination, count, read);
    return;
  }
  const WaveFormat* output = OutputWave();
  const DWORD fileAlign = fileFormat_.BlockAlign();
  const DWORD outputAlign = output ? output->BlockAlign() : 0;
  if (fileAlign == 0 || outputAlign == 0) throw CVsSSException(E_FAIL);
  // Whole frames only, and no more than the file still holds: the work buffer follows the file, not
  // the caller's packet, and a data chunk cut short ends on its last whole frame.
  const uint64_t placed = file_->Tell();
  // The comparison keeps the unsigned subtraction from wrapping when the file stands past the end
  // of the data. With 1002 bytes, place 1000 and 4-byte frames, 2 / 4 leaves 0 frames.
  const uint64_t left = placed < dataSize_ ? (dataSize_ - placed) / fileAlign : 0;
  // The request is counted in output frames, the file in its own. A 4000-byte request for 16-bit
  // stereo is 1000 frames, which for a 24-bit stereo file means reading 6000 bytes.
  const DWORD frames = static_cast<DWORD>(std::min<uint64_t>(count / outputAlign, left));
  if (frames == 0) return;
  // Frames of equal size need no second buffer: the data is read straight into the destination
  // and, if the formats still differ, converted where it lies, as from 32-bit integer to 32-bit
  // float.
  if (fileAlign == outputAlign) {
    const LONG got = file_->Read(destination, frames * fileAlign);
    *read = got > 0 ? static_cast<DWORD>(got) / fileAlign * fileAlign : 0;
    if (converter_.ConvertsInPlace()) converter_.ConvertInPlace(destination, *read / fileAlign);
    return;
  }
  const DWORD wanted = fileAlign * frames;
  if (work_.size() < wanted) work_.resize(wanted);
  const LONG got = file_->Read(work_.data(), wanted);
  // A read can come back short or negative; whole frames alone are converted and reported.
  const DWORD done = got > 0 ? static_cast<DWORD>(got) / fileAlign : 0;
  converter_.Convert(work_.data(), done, destination);
  *read = outputAlign * done;
}

// position_ outlives closing the file, so a reader that was stopped goes on where it left off, and
// a seek made while the file was closed takes effect here.
HRESULT StreamReaderBase::OpenForReading() {
  file_->Open(kStreamFileRead);
  StreamPosition place = MakeStreamPosition(kUnitFrames, static_cast<int64_t>(position_));
  return SetPosition(nullptr, &place);
}

HRESULT StreamReaderBase::StartReading() {
  if (!file_) return E_FAIL;
  try {
    const HRESULT placed = OpenForReading();
    if (FAILED(placed)) return placed;
    if (!HasDecoder() && work_.empty()) PrepareConverter();
    return S_OK;
  } catch (const CVsSSException& failure) {
    return failure.Code();
  }
}

// Having no file counts as already stopped. position_ is left alone for the next start.
HRESULT StreamReaderBase::StopReading() {
  if (!file_) return S_OK;
  try {
    file_->Close();
  } catch (const CVsSSException& failure) {
    return failure.Code();
  }
  return S_OK;
}

HRESULT StreamReaderBase::ReadPacket(IAudioPacket* packet) { return pump_.ReadPacket(packet); }

void StreamReaderBase::BeforeSyncRead() {
  // ReadData sizes the work buffer by what the file still holds.
  if (!HasDecoder()) PrepareConverter();
}

// Sizes the work buffer in frames of the file, not of the output. A packet of 8820 frames and a
// 24-bit stereo file give 8820 * 6 = 52,920 bytes, so ReadData has no need to grow the buffer for
// a request within that capacity.
HRESULT StreamReaderBase::BeginReading(IAudioPacket& packet) {
  const HRESULT placed = OpenForReading();
  if (FAILED(placed)) return placed;
  if (!HasDecoder()) {
    StreamPosition capacity = MakeStreamPosition(kUnitFrames);
    packet.GetCapacity(&capacity);
    work_.assign(static_cast<size_t>(std::max<int64_t>(capacity.value, 0)) * fileFormat_.BlockAlign(), 0);
    PrepareConverter();
  }
  return S_OK;
}

void StreamReaderBase::EndReading(LONG) {
  if (file_ && file_->IsOpen()) file_->Close();
}

// A fifth of the rate is 200 ms in frames: at 44100 Hz that is 8820. A file of 5000 frames gets a
// packet of 5000, and an empty one gets 1, so that the size is not zero.
StreamPosition StreamReaderBase::RunningPacketSize() {
  StreamPosition size = MakeStreamPosition(kUnitMilliseconds, 200);
  StreamPosition frames = MakeStreamPosition(kUnitFrames);
  const WaveFormat* output = OutputWave();
  if (output && SUCCEEDED(GetDuration(nullptr, &frames)) &&
      frames.value < static_cast<int64_t>(output->SamplesPerSec()) / 5) {
    size = MakeStreamPosition(kUnitFrames, std::max<int64_t>(frames.value, 1));
  }
  return size;
}

// The start is position_ before this block is counted, since Taken adds the block later.
HRESULT StreamReaderBase::Fill(BYTE* data, DWORD capacity, DWORD* produced, int64_t* start) {
  ReadData(data, capacity, produced);
  *start = static_cast<int64_t>(position_);
  return S_OK;
}

// Bytes are counted in the output format: 4000 bytes of 16-bit stereo move position_ by 1000
// frames.
void StreamReaderBase::Taken(int64_t bytes) {
  const WaveFormat* output = OutputWave();
  if (output && output->BlockAlign()) position_ += static_cast<uint64_t>(bytes) / output->BlockAlign();
}

HRESULT StreamReaderBase::SetAttribute(const char* key, DWORD type, const void* value, LONG size) {
  if (!attributes_) return E_FAIL;
  return attributes_->SetAttribute(key, type, value, size);
}

// A text attribute asked for as an integer answers 0; types other than text and integer fail.
HRESULT StreamReaderBase::CopyText(const std::string& text, DWORD type, void* value, LONG* size) {
  if (type == kAttributeInt) return PutIntValue(0, value, size);
  if (type != kAttributeText) return E_FAIL;
  return PutTextValue(text, value, size);
}

// The parser is asked first and any non-negative answer of its own is final. Otherwise the table
// below is tried, and if no entry matches key and type, the caller gets the parser's error, or
// E_FAIL if there are no parser attributes.
HRESULT StreamReaderBase::GetAttribute(const char* key, DWORD type, void* value, LONG* size) {
  if (!key) return E_FAIL;
  HRESULT fallback = E_FAIL;
  if (attributes_) {
    const HRESULT asked = attributes_->GetAttribute(key, type, value, size);
    if (asked >= 0) return asked;
    fallback = asked;
  }
  namespace keys = attribute_keys;
  const std::string name(key);
  const WaveFormat* output = OutputWave();
  try {
    if (name == keys::kSourceType && type == kAttributeInt64) {
      if (!value) return E_FAIL;
      const uint64_t id = ClassId().Value();
      // The size argument isn't looked at here: `value` must have room for 8 bytes.
      std::memcpy(value, &id, sizeof(id));
      return S_OK;
    }
    if (name == keys::kFileName && (type == kAttributeText || type == kAttributeInt)) {
      // Zeroed, so that the name is an empty text when no file is attached.
      char buffer[260] = {};
      if (file_) file_->GetFileName(buffer, sizeof(buffer));
      return CopyText(buffer, type, value, size);
    }
    if (name == keys::kDuration && type == kAttributeInt) {
      StreamPosition duration = MakeStreamPosition(kUnitMilliseconds);
      GetDuration(nullptr, &duration);
      return PutIntValue(static_cast<LONG>(duration.value), value, size);
    }
    if (name == keys::kFileSize && type == kAttributeInt) {
      return PutIntValue(file_ ? static_cast<LONG>(file_->GetSize()) : 0, value, size);
    }
    if (name == keys::kFormatType && (type == kAttributeText || type == kAttributeInt)) {
      return CopyText(FormatTypeText(), type, value, size);
    }
    if (name == keys::kFileInfo && (type == kAttributeText || type == kAttributeInt)) {
      return CopyText(FileInfoText(), type, value, size);
    }
    if (name == keys::kFormatName && (type == kAttributeText || type == kAttributeInt)) {
      return CopyText(FormatNameText(), type, value, size);
    }
    if (name == keys::kFileTypeName && (type == kAttributeText || type == kAttributeInt)) {
      return CopyText(FileTypeName(), type, value, size);
    }
    if (name == keys::kChannelAssign && type == kAttributeInt) {
      // Other formats have no channel mask, so the parser's own error stands.
      if (!hasFileFormat_ || fileFormat_.FormatTag() != kWaveFormatExtensible) return fallback;
      return PutIntValue(static_cast<LONG>(fileFormat_.ChannelMask()), value, size);
    }
    if (name == keys::kSamplerate && type == kAttributeInt && output) {
      return PutIntValue(static_cast<LONG>(output->SamplesPerSec()), value, size);
    }
    if (name == keys::kBitPerSample && type == kAttributeInt && output) {
      // Starts from the output format, but a file above 16 bits reports its own depth: a 24-bit
      // file played as 16-bit still says 24. For a linear extensible file the valid bits count, so
      // 24 valid bits in a 32-bit container also give 24.
      LONG bits = output->BitsPerSample();
      if (hasFileFormat_ && fileFormat_.BitsPerSample() > 16) {
        if (fileFormat_.FormatTag() != kWaveFormatExtensible) {
          bits = fileFormat_.BitsPerSample();
        } else if (fileFormat_.IsPcmOrFloat()) {
          bits = fileFormat_.GetValidBits();
        }
      }
      return PutIntValue(bits, value, size);
    }
    if (name == keys::kChannels && type == kAttributeInt && output) {
      return PutIntValue(output->Channels(), value, size);
    }
    if (name == keys::kWaveReaderFormat) {
      if (!size || !hasFileFormat_) return E_FAIL;
      const LONG formatSize = static_cast<LONG>(fileFormat_.GetSize());
      // A size of 0 asks how large the record is. A call with a buffer then copies no more than
      // the buffer holds: 18 bytes of room for a 40-byte record receive the first 18. The
      // attribute type isn't checked.
      if (*size == 0) {
        *size = formatSize;
        return S_OK;
      }
      if (!value || *size < 0) return E_FAIL;
      std::memcpy(value, fileFormatBytes_.data(),
                  std::min<size_t>(std::min(*size, formatSize), fileFormatBytes_.size()));
      return S_OK;
    }
  } catch (const CVsSSException& failure) {
    return failure.Code();
  }
  return fallback;
}

// Creates a fresh settings container and stores the file's format in it under the writer's key.
// The caller receives the counted reference; on failure *out is left untouched and the references
// taken here are released.
HRESULT StreamReaderBase::CreateWriterSettings(IStreamObject** out) {
  if (!out || !hasFileFormat_) return -1;
  StreamRef<IStreamObject> container = CreateStream<IStreamObject>(WriterSettingsClass());
  if (!container) return -1;
  StreamRef<IStreamAttributes> attributes = QueryStream<IStreamAttributes>(container.Get(), kInterfaceAttributes);
  if (!attributes) return -1;
  if (FAILED(attributes->SetAttribute(WriterSettingsKey(), kAttributeBytes, fileFormatBytes_.data(),
                                      static_cast<LONG>(fileFormat_.GetSize())))) {
    return -1;
  }
  *out = container.Detach();
  return S_OK;
}
