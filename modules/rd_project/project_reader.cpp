/*
 * Plays a project as if it were a sound file: the renderer mixes the tracks in the render format
 * and the converter turns each block into the chosen output format. AttachFile loads the project,
 * offers the formats of BuildFormatList and selects the first. After that packets are filled
 * through BeginReading, Fill and EndReading, or a client brackets its pulling with StartReading
 * and StopReading. The renderer's frame position serves both formats, because every offered format
 * keeps the project's rate. PrepareConverter must run after each change of the output.
 */
#include "modules/rd_project/project_reader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/stream/host_info.h"
#include "common/stream/results.h"
#include "common/wave/stream_position.h"
#include "modules/skeleton/module_state.h"

namespace {

HRESULT CopyText(const std::string& text, DWORD type, void* value, LONG* size) {
  // A text key asked for as an integer is not an error: it answers 0.
  if (type == kAttributeInt) return PutIntValue(0, value);
  if (type != kAttributeText) return E_FAIL;
  return PutTextValue(text, value, size);
}

std::string Format(const char* pattern, auto... values) {
  char text[512];
  std::snprintf(text, sizeof(text), pattern, values...);
  return text;
}

std::string RateText(int rate) {
  // 44100 gives "44,100Hz", 8005 gives "8,005Hz" through the zero padding, and 800 stays "800Hz".
  return rate < 1000 ? Format("%dHz", rate) : Format("%d,%03dHz", rate / 1000, rate % 1000);
}

}  // namespace

ProjectReaderTexts& ProjectTexts() {
  static ProjectReaderTexts texts;
  return texts;
}

ProjectReader::ProjectReader() {
  // When the base stream doesn't take the list, AttachFile and SelectFormat hand it the chosen
  // format themselves through SetOwnFormat.
  baseTakesList_ = pump_.Create(this, &offered_);
  ThrowIfFailed(output_.AssignWave(WaveFormat()));
}

ProjectReader::~ProjectReader() {
  // The worker goes first because it renders through this object; the base stream then drops its
  // pointer to the output block before the members are destroyed.
  pump_.StopWorker();
  renderer_.Stop();
  if (IBaseStream* base = pump_.BaseNode()) {
    base->SetFormatSource(nullptr);
    base->SetOwnFormat(nullptr);
  }
}

IStreamObject* ProjectReader::FindInterface(const StreamId& id) {
  if (id == kClassProjectReader || id == kCategoryReader || id == kInterfaceStream) {
    // The cast names one base, since several of the reader's interfaces lead to IStreamObject.
    return static_cast<IStreamReader*>(this);
  }
  if (id == kInterfaceAttributes) return static_cast<IStreamAttributes*>(this);
  if (id == kInterfaceSyncReader) return static_cast<ISyncReader*>(this);
  return nullptr;
}

std::vector<WaveFormat> ProjectReader::BuildFormatList(DWORD rate, WORD channels, int dataBits, int projectBits) {
  auto pcm = [&](WORD bits) {
    WaveFormat f;
    f.SetPcm(rate, bits, channels);
    return f;
  };
  auto extPcm = [&](WORD bits) {
    WaveFormat f;
    f.SetExtensiblePcm(rate, bits, channels, 0, 0);
    return f;
  };
  const WORD b = static_cast<WORD>(dataBits);
  // Up to 16 data bits the list offers the stored depth; above that it offers 16-bit PCM, float
  // and the project's depth, where 32 turns into 24 because that slot is integer PCM. A project of
  // 24 bits thus gives 16-bit, float, 24-bit, extensible float and extensible 24-bit, with 16-bit
  // first as the default of AttachFile.
  if (dataBits <= 16) {
    if (channels == 6) return {pcm(b), extPcm(b)};
    return {pcm(b)};
  }
  const WORD x = static_cast<WORD>(projectBits == 32 ? 24 : projectBits);
  WaveFormat flt;
  flt.SetFloat32(rate, channels);
  WaveFormat extFloat;
  extFloat.SetExtensibleFloat(rate, 32, channels, 0, 0);
  return {pcm(16), flt, pcm(x), extFloat, extPcm(x)};
}

HRESULT ProjectReader::AttachFile(const char* path) {
  if (!path) return E_POINTER;
  std::lock_guard<std::recursive_mutex> hold(pump_.Lock());
  // A running renderer is refused; otherwise the old project is dropped before the new one loads,
  // so a failed load leaves the reader with none.
  if (renderer_.IsRunning()) return E_FAIL;
  renderer_.Reset();
  attached_ = false;
  const HRESULT loaded = renderer_.Load(path);
  if (FAILED(loaded)) return loaded;
  const DWORD flags = ModuleState().hostFlags;
  // The two host flags are asked separately: a 24-bit project at 96000 Hz needs both, a 16-bit one
  // at 48000 Hz neither.
  if ((!(flags & VLS_HOST_READ_DEEP) && renderer_.DataBits() > 16) ||
      (!(flags & VLS_HOST_READ_FAST) && renderer_.SampleRate() > 48000)) {
    renderer_.Reset();
    return VLS_E_UNSUPPORTED_FORMAT;
  }
  const DWORD rate = static_cast<DWORD>(renderer_.SampleRate());
  const WORD channels = static_cast<WORD>(renderer_.ChannelMode());
  // 32 data bits are float samples, which the sample converters know only by the float tag.
  if (renderer_.DataBits() == 32) {
    renderFormat_.SetFloat32(rate, channels);
  } else {
    renderFormat_.SetPcm(rate, static_cast<WORD>(renderer_.DataBits()), channels);
  }
  offered_.Assign(BuildFormatList(rate, channels, renderer_.DataBits(), renderer_.ProjectBits()), 0);
  const HRESULT assigned = output_.AssignWave(offered_.At(0), 1);
  if (FAILED(assigned)) return assigned;
  if (!baseTakesList_) pump_.Base().SetOwnFormat(output_.Get());
  PrepareConverter();
  // Set last, so that after a failure above HasSource, StartReading and RenderBlock treat the
  // reader as empty.
  attached_ = true;
  return S_OK;
}

HRESULT ProjectReader::DetachFile() {
  std::lock_guard<std::recursive_mutex> hold(pump_.Lock());
  pump_.StopWorker();
  renderer_.Reset();
  attached_ = false;
  return S_OK;
}

HRESULT ProjectReader::GetFormats(const StreamFormat** formats, LONG* count) {
  if (!formats || !count) return E_POINTER;
  *formats = offered_.Headers();
  *count = offered_.Count();
  return S_OK;
}

HRESULT ProjectReader::SelectFormat(LONG index) {
  // An index outside the list keeps the current format and still succeeds.
  if (!offered_.Has(index)) return S_OK;
  std::lock_guard<std::recursive_mutex> hold(pump_.Lock());
  // The block is assigned anew, so its old flags are passed along to survive the change.
  const DWORD flags = output_.Get() ? output_.Get()->flags : 0;
  if (SUCCEEDED(output_.AssignWave(offered_.At(index), flags))) {
    if (!baseTakesList_) pump_.Base().SetOwnFormat(output_.Get());
    PrepareConverter();
  }
  return S_OK;
}

void ProjectReader::PrepareConverter() {
  // The target first: the old output block may be gone already.
  converter_.SetTarget(OutputWave());
  converter_.SetSource(&renderFormat_);
}

HRESULT ProjectReader::GetDuration(IStreamPin*, StreamPosition* duration) {
  if (!duration) return E_POINTER;
  // A detached reader has length 0. The unit already set in the caller's struct decides the
  // result: 44100 frames at 44100 Hz read as 1000 in milliseconds.
  const StreamPosition frames =
      MakeStreamPosition(kUnitFrames, static_cast<int64_t>(attached_ ? renderer_.Length() : 0));
  return ConvertStreamPosition(duration, &frames, output_.Get());
}

HRESULT ProjectReader::GetPosition(IStreamPin*, StreamPosition* position) {
  if (!position) return E_POINTER;
  std::lock_guard<std::recursive_mutex> hold(pump_.Lock());
  const StreamPosition frames = MakeStreamPosition(kUnitFrames, static_cast<int64_t>(renderer_.Position()));
  return ConvertStreamPosition(position, &frames, output_.Get());
}

HRESULT ProjectReader::SetPosition(IStreamPin*, StreamPosition* request) {
  if (!request) return E_POINTER;
  std::lock_guard<std::recursive_mutex> hold(pump_.Lock());
  StreamPosition frames = MakeStreamPosition(kUnitFrames);
  const HRESULT converted = ConvertStreamPosition(&frames, request, output_.Get());
  if (FAILED(converted)) return converted;
  // A negative target becomes frame 0, and the renderer limits one beyond the end to its length.
  // The pump is told only after the move.
  renderer_.SetPosition(static_cast<uint64_t>(std::max<int64_t>(frames.value, 0)));
  pump_.Seeked();
  return S_OK;
}

HRESULT ProjectReader::RenderBlock(BYTE* destination, DWORD count, DWORD* produced) {
  *produced = 0;
  const WaveFormat* output = OutputWave();
  const DWORD renderAlign = renderFormat_.BlockAlign();
  const DWORD outputAlign = output ? output->BlockAlign() : 0;
  if (!attached_ || renderAlign == 0 || outputAlign == 0) return E_FAIL;
  try {
    // Frames of equal size need no second buffer: the mix goes straight into the destination and
    // is converted there if the converter has work to do.
    if (renderAlign == outputAlign) {
      const HRESULT rendered = renderer_.Render(destination, count - count % outputAlign, produced);
      if (converter_.ConvertsInPlace()) converter_.ConvertInPlace(destination, *produced / renderAlign);
      return rendered;
    }
    // Whole output frames become render bytes: with 6-byte render frames and 4-byte output frames,
    // 4096 bytes mean 1024 frames and 6144 bytes of work_. After a short render just the frames
    // that came are converted.
    const DWORD wanted = (count / outputAlign) * renderAlign;
    if (work_.size() < wanted) work_.resize(wanted);
    DWORD got = 0;
    const HRESULT rendered = renderer_.Render(work_.data(), wanted, &got);
    const DWORD frames = got / renderAlign;
    converter_.Convert(work_.data(), frames, destination);
    *produced = frames * outputAlign;
    return rendered;
  } catch (const CVsSSException& failure) {
    return failure.Code();
  }
}

HRESULT ProjectReader::StartReading() {
  std::lock_guard<std::recursive_mutex> hold(pump_.Lock());
  if (!attached_) return E_FAIL;
  const HRESULT started = renderer_.Start();
  if (FAILED(started)) return started;
  PrepareConverter();
  return S_OK;
}

HRESULT ProjectReader::StopReading() {
  std::lock_guard<std::recursive_mutex> hold(pump_.Lock());
  renderer_.Stop();
  return S_OK;
}

HRESULT ProjectReader::ReadPacket(IAudioPacket* packet) { return pump_.ReadPacket(packet); }

HRESULT ProjectReader::BeginReading(IAudioPacket& packet) {
  const HRESULT started = renderer_.Start();
  if (FAILED(started)) return started;
  StreamPosition capacity = MakeStreamPosition(kUnitBytes);
  packet.GetCapacity(&capacity);
  // Four times the packet is ample for the widest step in the list, 32-bit render to 16-bit
  // output, which needs twice, so RenderBlock needn't grow the buffer for this packet size.
  work_.assign(4 * static_cast<size_t>(std::max<int64_t>(capacity.value, 0)), 0);
  PrepareConverter();
  return S_OK;
}

void ProjectReader::EndReading(LONG state) {
  renderer_.Stop();
  // For a state other than stop the position and the buffer stay, so reading can go on from the
  // same frame.
  if (state != kStreamStop) return;
  renderer_.SetPosition(0);
  work_.clear();
  work_.shrink_to_fit();
}

HRESULT ProjectReader::Fill(BYTE* data, DWORD capacity, DWORD* produced, int64_t* start) {
  // The block's first frame: the renderer moves on as it renders.
  *start = static_cast<int64_t>(renderer_.Position());
  return RenderBlock(data, capacity, produced);
}

std::string ProjectReader::FormatText() const {
  const char* bits = ProjectTexts().bits.Text();
  // With the built-in texts a 32-bit stereo project at 48000 Hz reads "48,000Hz 32Bits (float)
  // stereo"; the channels are those of the chosen output, the bits those of the project.
  const std::string bitsWord = renderer_.ProjectBits() == 32 ? Format("%s (float)", bits) : std::string(bits);
  const int channels = OutputWave() ? OutputWave()->Channels() : renderer_.ChannelMode();
  const std::string channelWord = channels == 1 ? "mono" : channels == 2 ? "stereo" : Format("%dch", channels);
  return RateText(renderer_.SampleRate()) + Format(" %d%s %s", renderer_.ProjectBits(), bitsWord.c_str(),
                                                   channelWord.c_str());
}

std::string ProjectReader::FileInfoText() {
  ProjectReaderTexts& t = ProjectTexts();
  std::string creator = renderer_.Creator();
  if (creator == "VelnorSound v1.5J") creator = "VelnorSound2 2.10A R1";
  // Each line is a label, a tab and a value; the last has no line break.
  std::string text;
  text += Format("%s\tV%d\n", t.version.Text(), renderer_.Generation());
  text += Format("%s\t", t.soundFormat.Text()) + FormatText() + "\n";
  text += Format("%s\t%llu\n", t.samples.Text(), static_cast<unsigned long long>(renderer_.Length()));
  text += Format("%s\t%d\n", t.tracks.Text(), static_cast<int>(renderer_.TrackCount()));
  text += Format("%s\t", t.software.Text()) + creator;
  return text;
}

std::string ProjectReader::FormatNameText() {
  return RateText(renderer_.SampleRate()) + Format(" %d%s %dtrack(s)", renderer_.ProjectBits(),
                                                   ProjectTexts().bits.Text(), static_cast<int>(renderer_.TrackCount()));
}

HRESULT ProjectReader::GetAttribute(const char* key, DWORD type, void* value, LONG* size) {
  if (!key) return E_FAIL;
  namespace keys = attribute_keys;
  const std::string name(key);
  const WaveFormat* output = OutputWave();
  const bool text = type == kAttributeText || type == kAttributeInt;
  if (name == keys::kSourceType && type == kAttributeInt64) {
    if (!value) return E_FAIL;
    const uint64_t id = kClassProjectReader.Value();
    std::memcpy(value, &id, sizeof(id));
    return S_OK;
  }
  if (name == keys::kFileName && text) return CopyText(renderer_.Path(), type, value, size);
  if (name == keys::kDuration && type == kAttributeInt) {
    StreamPosition duration = MakeStreamPosition(kUnitMilliseconds);
    GetDuration(nullptr, &duration);
    return PutIntValue(static_cast<LONG>(duration.value), value);
  }
  if (name == keys::kFileSize && type == kAttributeInt) {
    return PutIntValue(static_cast<LONG>(renderer_.FileSize()), value);
  }
  if (name == keys::kFileSize && type == kAttributeInt64) {
    if (!value) return E_FAIL;
    const uint64_t bytes = renderer_.FileSize();
    std::memcpy(value, &bytes, sizeof(bytes));
    return S_OK;
  }
  if (name == keys::kFileTypeName && text) return CopyText("VelnorSound Format", type, value, size);
  if (name == keys::kShortFileTypeName && text) return CopyText("VLS", type, value, size);
  if (name == keys::kFileInfo && text) return CopyText(FileInfoText(), type, value, size);
  if (name == keys::kFormatName && text) return CopyText(FormatNameText(), type, value, size);
  if (name == "VLS_FileType" && type == kAttributeInt) return PutIntValue(renderer_.Generation(), value);
  if (name == keys::kSamplerate && type == kAttributeInt && output) {
    return PutIntValue(static_cast<LONG>(output->SamplesPerSec()), value);
  }
  // The project's depth, not the output's: a 24-bit project read as 16-bit PCM still answers 24.
  if (name == keys::kBitPerSample && type == kAttributeInt) return PutIntValue(renderer_.ProjectBits(), value);
  if (name == keys::kChannels && type == kAttributeInt && output) return PutIntValue(output->Channels(), value);
  if ((name == keys::kInfoEditable || name == keys::kInfoReaded) && type == kAttributeInt) return PutIntValue(0, value);
  // Also reached by a known key asked for in a type it doesn't support.
  return E_FAIL;
}
