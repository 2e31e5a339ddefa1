/*
 * Renders a multitrack into a file of the requested kind and works out the formats and settings
 * such a save uses. SaveMultiTrack picks the file to write into, leaves the work to WriteMediaFile
 * or WriteFile, appends the markers and puts the result in place. WriteFile chains a packet
 * source, a PCM converter and the kind's writer, and WriteBlocks sends the blocks of a MixReader
 * down that chain. Inside, failures travel as result codes or as CVsSSException, and
 * SaveMultiTrack turns the latter into its result. The functions after it serve callers that need
 * a format, a channel count or a settings object without saving.
 */
#include "common/format/temp_leftovers.h"
#include "fileio/save_job.h"

#include <cstdio>
#include <filesystem>
#include <random>
#include <vector>

#include "common/results.h"
#include "common/stream/audio_packet.h"
#include "common/stream/stream_exception.h"
#include "engine/core/engine_exports.h"
#include "fileio/stream_access.h"
#include "fileio/mix_reader.h"
#include "fileio/stream_chain.h"
#include "fileio/media_save.h"

namespace fileio {

namespace {

constexpr LONG kBlockFrames = MixReader::kBlockFrames;
// Counts as a failure by its sign bit, yet the save keeps the file: markers are appended, the file
// is put in place and the code is still returned to tell the caller.
constexpr HRESULT kFileSizeLimit = vs::ResultFromBits(0x83EA006F);
constexpr StreamId kClassPcmConverter("VNPCMC  ");

// A file format of `bits` (20 in a 24-bit container), float or integer, with the layout's header.
WaveFormat FileFormat(DWORD rate, WORD bits, bool isFloat, WORD channels, DWORD mask) {
  WaveFormat format;
  // The plain header cannot name speakers, so it serves only mono and stereo in their default
  // layout. Stereo with mask 0x3 stays plain, while stereo with 0x30 needs the extensible header.
  if (channels > 2 || (mask && mask != DefaultMask(channels))) {
    // The extensible header states both sizes: 20 valid bits in a container of 24.
    const WORD container = bits == 20 ? 24 : bits;
    const DWORD layout = mask ? mask : DefaultMask(channels);
    if (isFloat) {
      format.SetExtensibleFloat(rate, 32, channels, 32, layout);
    } else {
      format.SetExtensiblePcm(rate, container, channels, bits, layout);
    }
  } else if (isFloat) {
    format.SetFloat32(rate, channels);
  } else {
    format.SetPcm(rate, bits, channels);
  }
  return format;
}

bool IsFileDepth(WORD bits) { return bits == 8 || bits == 16 || bits == 20 || bits == 24 || bits == 32; }

// The file's format: the record's depth (float when its format says so) and layout.
WaveFormat TargetFormat(const FileInfoRecord& record, DWORD rate, WORD mixBits, WORD channels, DWORD mask) {
  // A depth that is not a file depth, such as 0 for a record that names none, falls back to the
  // mix's.
  const WORD bits = IsFileDepth(record.readBits) ? record.readBits : mixBits;
  const WaveFormat given = WaveFormat::FromBytes(record.waveFormat.data(), record.waveFormat.size());
  // Only 32 bits can be float. A record without a format tag follows the mix: a 32-bit mix gives
  // float, a 24-bit mix saved at 32 bits gives integer.
  const bool isFloat = bits == 32 && (given.FormatTag() == 0 ? mixBits == 32 : given.IsFloat());
  return FileFormat(rate, bits, isFloat, channels, mask);
}

// The name lies in the target's own directory, so that the final rename stays on one volume.
// Nothing is created here, and an empty string means that 100 random names were all taken.
std::string TemporaryBeside(const std::string& target) {
  const std::filesystem::path path(target);
  std::random_device seed;
  std::mt19937 random(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[32];
    std::snprintf(name, sizeof(name), "QN%04X.tmp", static_cast<unsigned>(random() & 0xFFFF));
    const std::filesystem::path candidate = path.parent_path() / name;
    std::error_code error;
    if (!std::filesystem::exists(candidate, error)) return candidate.string();
  }
  return {};
}

// Lets a step deep in the save give up without passing its result through each caller. Code that
// must clean up first has to catch it, as WriteFile does around WriteBlocks.
HRESULT Check(HRESULT result) {
  if (FAILED(result)) throw CVsSSException(result);
  return result;
}

vs::Held<IWriterSettingsPage> PageOf(IStreamWriter* writer) {
  return Query<IWriterSettingsPage>(writer, kInterfaceSettingsPage);
}

// Writes the mixed blocks through converter and writer; the result of the first failing step.
HRESULT WriteBlocks(MixReader& mix, PacketSource& source, JobProgress& progress) {
  IStreamPin* pin = source.GetOutputPin(0);
  if (!pin) return E_UNEXPECTED;
  vs::Held<IStreamPin> held(pin);
  // The source's pin hands each packet to its partner, the converter's input.
  auto deliver = [&](IAudioPacket* packet) { return pin->Deliver(static_cast<IStreamNode*>(&source), packet); };
  vs::Held<IAudioPacket> packet = Create<IAudioPacket>(kClassAudioPacket);
  if (!packet) return E_OUTOFMEMORY;
  StreamPosition capacity{kUnitFrames, kBlockFrames};
  StreamFormat header;
  WaveFormat format;
  // `header` only points at the format, so a copy is kept here for as long as the packet is in
  // use.
  format.Assign(mix.Format());
  header.size = WaveFormat::kSize;
  header.format = &format;
  Check(packet->SetFormat(&header, &capacity));
  const int64_t length = mix.Length();
  int64_t done = 0;
  while (done < length) {
    // The last block is cut to what remains: 20000 frames go out as 8192, 8192 and 3616.
    const LONG frames = static_cast<LONG>(std::min<int64_t>(kBlockFrames, length - done));
    mix.Mix(packet->GetData(), frames);
    StreamPosition filled{kUnitFrames, frames};
    Check(packet->SetLength(&filled));
    StreamPosition start{kUnitFrames, done};
    packet->SetStartPosition(&start);
    const HRESULT delivered = deliver(packet.Get());
    // Ends the writing at once, without the end packet below, because the writer takes no more
    // data.
    if (delivered == kFileSizeLimit) return delivered;
    Check(delivered);
    done += frames;
    // Asked once per block, so a cancel takes effect after the block in hand has been delivered.
    if (!progress.Update(done, length)) return VS_E_CANCELLED;
  }
  // The end mark travels in a packet of its own without frames. A multitrack of length 0 sends
  // just this one.
  StreamPosition empty{kUnitFrames, 0};
  packet->SetLength(&empty);
  packet->SetEndOfStream(1);
  return deliver(packet.Get());
}

// The file format a save writes: the one its settings hold, else `target`.
WaveFormat WrittenFormat(const SaveRequest& request, const KindModules& kind, const WaveFormat& target) {
  std::vector<BYTE> bytes(256);
  LONG size = static_cast<LONG>(bytes.size());
  auto attributes = Query<IStreamAttributes>(request.settings.Get(), kInterfaceAttributes);
  // `size` goes in as the buffer's room and comes back as the attribute's length. Fewer than 16
  // bytes cannot hold the fields up to the bit depth, so such a value is ignored.
  if (attributes && kind.formatKey[0] != '\0' &&
      SUCCEEDED(attributes->GetAttribute(kind.formatKey, kAttributeBytes, bytes.data(), &size)) && size >= 16) {
    return WaveFormat::FromBytes(bytes.data(), static_cast<size_t>(size));
  }
  WaveFormat format;
  format.Assign(target);
  return format;
}

// A WAV file's sizes are unsigned 32 bits: samples that would not fit them are refused before
// anything is written. The room left for the header and the marker chunks is generous.
bool FitsRiffSizes(const KindModules& kind, const WaveFormat& format, int64_t frames) {
  if (kind.kind != kFileKindWave || format.SamplesPerSec() == 0) return true;
  constexpr uint64_t kRoom = 0xFFFFFFFFull - 1024 * 1024;
  // Multiplied before dividing so that no fraction of a second is lost. At 44100 Hz, 16-bit stereo
  // takes 4 bytes a frame, so the limit lies at 1073479679 frames, about 6 hours 45 minutes.
  // Compressed formats are judged by their average byte rate.
  const uint64_t bytes = static_cast<uint64_t>(frames) * format.AvgBytesPerSec() / format.SamplesPerSec();
  return bytes <= kRoom;
}

HRESULT WriteFile(SaveRequest& request, const KindModules& kind, const std::string& temporary, JobProgress& progress) {
  MixReader reader;
  reader.Prepare(request.multiTrack.Get(), request.mixedChannels);
  const WaveFormat& mix = reader.Format();
  const int64_t length = reader.Length();
  const WaveFormat target = TargetFormat(request.record, mix.SamplesPerSec(), mix.BitsPerSample(), mix.Channels(), request.channelMask);
  // Judged by the format the settings choose, which can be far smaller or larger than `target`,
  // and before the writer opens the file.
  if (!FitsRiffSizes(kind, WrittenFormat(request, kind, target), length)) return VS_E_FILE_TOO_LARGE_FOR_FORMAT;
  vs::Held<IStreamWriter> writer;
  Check(OpenWriter(temporary.c_str(), kind.writer, writer));
  if (auto page = PageOf(writer.Get())) {
    // Settings from the request are taken whole, with the format they hold. Without them, the
    // writer's own settings object is given the target format under the kind's key, and a kind
    // without a key keeps the writer's defaults.
    if (request.settings) {
      Check(page->SetSettings(request.settings.Get()));
    } else if (kind.formatKey[0] != '\0') {
      IStreamObject* settings = nullptr;
      Check(page->GetSettings(&settings));
      vs::Held<IStreamObject> held(settings);
      auto attributes = Query<IStreamAttributes>(settings, kInterfaceAttributes);
      if (!attributes) return E_NOINTERFACE;
      Check(attributes->SetAttribute(kind.formatKey, kAttributeBytes, target.Bytes(), static_cast<LONG>(target.GetSize())));
    }
  }
  // The source emits the mix's format, and the converter stands between it and the writer because
  // the file's depth may differ.
  PacketSource source(mix);
  source.SetDurationFrames(length);
  vs::Held<IStreamNode> converter = Create<IStreamNode>(kClassPcmConverter);
  ChainOwner owner;
  if (!source.Ready() || !converter || !owner.Ready()) return E_OUTOFMEMORY;
  Check(source.ConnectTo(converter.Get()));
  {
    IStreamPin* out = converter->GetOutputPin(0);
    IStreamPin* in = writer->GetInputPin(0);
    const HRESULT connected = out && in ? out->Connect(in) : E_FAIL;
    if (out) out->Release();
    if (in) in->Release();
    Check(connected);
  }
  // From here until the closing loop the nodes point at the local `owner`, so the code between
  // them must not return early. Failures are collected in `result` instead.
  for (IStreamNode* node : {static_cast<IStreamNode*>(&source), converter.Get(), static_cast<IStreamNode*>(writer.Get())}) {
    node->SetOwner(&owner);
  }
  progress.Open("Saving...");
  auto control = Query<IStreamControl>(writer.Get(), kInterfaceControl);
  HRESULT result = control ? control->Run() : E_NOINTERFACE;
  if (SUCCEEDED(result)) {
    // Caught here and not in SaveMultiTrack, so that the writer is still stopped and the chain
    // closed after a failed block.
    try {
      result = WriteBlocks(reader, source, progress);
    } catch (const CVsSSException& failure) {
      result = failure.Code();
    }
    const HRESULT stopped = control->Stop();
    // The first failure is the one reported; a failed stop counts only when the writing itself
    // went well.
    if (SUCCEEDED(result) && FAILED(stopped)) result = stopped;
  }
  // Closed from the writer back to the source, and each node lets go of the owner before it is
  // destroyed.
  for (IStreamNode* node : {static_cast<IStreamNode*>(writer.Get()), converter.Get(), static_cast<IStreamNode*>(&source)}) {
    node->SetState(nullptr, kStreamClose);
    node->SetOwner(nullptr);
  }
  return result;
}

}  // namespace

HRESULT SaveMultiTrack(SaveRequest& request, JobProgress& progress) {
  const bool media = IsMediaSaveKind(request.record.kind);
  // Stays null for the media kinds, so later code may use it only after looking at `media`.
  const KindModules* kind = media ? nullptr : FindKind(request.record.kind);
  if ((!media && (!kind || kind->writer.IsBlank())) || !request.multiTrack) return E_INVALIDARG;
  // An existing empty target holds nothing to keep: it is the caller's own temporary file (the
  // document's save protocol names it in its journal), so it is written in place and the caller
  // renames it. Any other target is replaced only by a whole file.
  std::error_code probe;
  const bool inPlace = std::filesystem::is_regular_file(request.path, probe) &&
                       std::filesystem::file_size(request.path, probe) == 0 && !probe;
  const std::string temporary = inPlace ? request.path : TemporaryBeside(request.path);
  if (temporary.empty()) return VS_E_ACCESS_DENIED;
  // A start after a kill finds the file by the note and removes it.
  std::unique_ptr<TemporaryNote> note;
  if (!inPlace) note = std::make_unique<TemporaryNote>(temporary);
  HRESULT result = E_FAIL;
  try {
    result = media ? WriteMediaFile(request, temporary, progress) : WriteFile(request, *kind, temporary, progress);
  } catch (const CVsSSException& failure) {
    result = failure.Code();
  }
  // Markers go in before the rename, so the target never appears without them. If they cannot be
  // written, the whole save fails and its file is discarded.
  if (SUCCEEDED(result) || result == kFileSizeLimit) {
    DWORD rate = 0;
    request.multiTrack->GetSampleRate(&rate);
    const HRESULT marked = AppendFileMarkers(temporary.c_str(), media ? request.record.kind : kind->kind, rate, request.markers);
    if (FAILED(marked)) result = marked;
  }
  std::error_code error;
  if (inPlace) {
    // A failure leaves the file as empty as the caller made it.
    if (FAILED(result) && result != kFileSizeLimit) std::filesystem::resize_file(temporary, 0, error);
    return result;
  }
  if (SUCCEEDED(result) || result == kFileSizeLimit) {
    // Replaces an existing target in one step. When it cannot, for example because the target is
    // open elsewhere, the old file stays and the temporary one is removed below.
    std::filesystem::rename(temporary, request.path, error);
    if (!error) return result;
    result = VS_E_ACCESS_DENIED;
  }
  std::filesystem::remove(temporary, error);
  return result;
}

// Hands back the writer together with its settings, so that the caller can go on to use both, as
// ShowSourceToPage and IsWritable do. A page that succeeds without giving an object counts as
// E_FAIL.
HRESULT DefaultSettings(const KindModules& kind, vs::Held<IStreamWriter>& writer, vs::Held<IWriterSettings>& settings) {
  HRESULT result = OpenWriter("", kind.writer, writer);
  if (FAILED(result)) return result;
  auto page = PageOf(writer.Get());
  if (!page) return E_NOINTERFACE;
  IStreamObject* container = nullptr;
  result = page->GetSettings(&container);
  if (FAILED(result) || !container) return FAILED(result) ? result : E_FAIL;
  vs::Held<IStreamObject> held(container);
  settings.Reset(Query<IWriterSettings>(container, kCategoryContainer).Take());
  return settings ? S_OK : E_NOINTERFACE;
}

// A mixdown count is returned as it is, without asking the multitrack. Otherwise the tracks'
// channels are added up, and a track that cannot be read adds none; 0 means that there is nothing
// to write.
WORD WrittenChannels(IMultiTrack* multitrack, LONG mixedChannels) {
  if (mixedChannels > 0) return static_cast<WORD>(mixedChannels);
  LONG count = 0;
  if (!multitrack || FAILED(multitrack->GetTrackCount(&count))) return 0;
  WORD routed = 0;
  for (LONG i = 0; i < count; ++i) {
    vs::Held<ITrack> track;
    WORD channels = 0;
    if (SUCCEEDED(multitrack->GetTrack(static_cast<DWORD>(i), reinterpret_cast<ITrack**>(track.Out()))) && track &&
        SUCCEEDED(track->GetChannels(&channels)))
      routed = static_cast<WORD>(routed + channels);
  }
  return routed;
}

// Leaves `format` untouched when it returns false. An unsuitable `bits` is replaced by the mix's
// depth, and 32 bits become float only when the mix has 32 bits as well.
bool DocumentFormat(IMultiTrack* multitrack, WORD bits, LONG mixedChannels, DWORD mask, WaveFormat* format) {
  DWORD rate = 0;
  WORD mixBits = 0;
  if (!multitrack || FAILED(multitrack->GetSampleRate(&rate)) || FAILED(multitrack->GetBitsPerSample(&mixBits))) return false;
  const WORD channels = WrittenChannels(multitrack, mixedChannels);
  if (!IsFileDepth(bits)) bits = mixBits;
  if (rate == 0 || channels == 0 || !IsFileDepth(bits)) return false;
  *format = FileFormat(rate, bits, bits == 32 && mixBits == 32, channels, mask);
  return true;
}

void ShowSourceToPage(IStreamWriter* writer, const WaveFormat& format) {
  if (!writer) return;
  PacketSource source(format);
  if (!source.Ready() || FAILED(source.ConnectTo(writer))) return;
  // Asked for its page while connected, the writer gives the page its input's format.
  PageOf(writer);
  // The source is a local whose pin goes away on return, so the writer must be disconnected from
  // it first.
  if (IStreamPin* in = writer->GetInputPin(0)) {
    in->Disconnect();
    in->Release();
  }
}

bool IsWritable(IWriterSettings* settings, IStreamWriter* writer, DWORD rate, WORD bits, WORD channels) {
  // What no writer of the system writes.
  if (rate == 0 || channels == 0 || channels > 6 || !IsFileDepth(bits)) {
    return false;
  }
  auto formats = Query<ISupportedFormats>(settings, kInterfaceSupportedFormats);
  // The settings object is asked first and the writer only when the settings offer no list.
  if (!formats) formats.Reset(Query<ISupportedFormats>(writer, kInterfaceSupportedFormats).Take());
  // A writer without lists takes whatever its input check accepts.
  return !formats || formats->IsFormatSupported(rate, bits, channels) != 0;
}

}  // namespace fileio
