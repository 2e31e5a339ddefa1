/*
 * Reads Windows Media files in two ways. While running, the asynchronous run time pushes samples
 * through WmaReaderCallback into OnSample, which converts and delivers them; while reading, Decode
 * pulls from a separate synchronous decoder. Attaching a file opens the run time only to collect
 * header, tags and formats, and StartRunning opens it again to play. Both ways share position_,
 * chosen_ and the converter. lock_ guards control calls, tagsLock_ the tags and completionLock_
 * the answers Await waits for; the callback path stays off lock_, because control calls hold it
 * while waiting for that path.
 */
#include "modules/rd_wma/wma_stream_reader.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "com/apartment.h"
#include "common/stream/genre_manager.h"
#include "common/wave/stream_position.h"
#include "kernel/debug.h"
#include "kernel/paths.h"
#include "kernel/sync.h"
#include "kernel/text.h"
#include "kernel/time.h"

using vs::com::ComPtr;

namespace wma_text {
namespace {
LocalizedString filter(601, "Window Media Audio File");
}  // namespace
LocalizedString& Filter() { return filter; }
}  // namespace wma_text

namespace {

// The run time answers every asynchronous call within this time, or the call fails.
constexpr auto kStatusWait = std::chrono::seconds(30);
// The user clock allows delivery this far (100 ns units) beyond the time reached.
constexpr QWORD kDeliveryAhead = 1000000;
// A failed start this close to the end (ms) still ends the stream.
constexpr int64_t kNearEndMs = 100;

std::atomic<DWORD> lastRuntimeRelease{0};
// Kept apart from the tick count because 0 is a valid tick value and can't stand for "never
// released".
std::atomic<bool> runtimeReleased{false};
bool moduleInitialized = false;

// A length of 0 asks for the length needed; otherwise at most that many characters are copied, and
// *size tells how many, terminator included.
HRESULT PutText(const std::string& text, void* value, LONG* size) {
  // The room is read first because PutTextValue gets the same size pointer. For "abc", room 10
  // gives min(3, 9) + 1 = 4 and room 3 gives min(3, 2) + 1 = 3.
  const LONG room = size ? *size : 0;
  const HRESULT put = PutTextValue(text, value, size);
  if (SUCCEEDED(put) && room > 0) *size = static_cast<LONG>(std::min(text.size(), static_cast<size_t>(room) - 1) + 1);
  return put;
}

GenreManager* Genres() {
  IStreamFunctions* functions = ModuleState().functions;
  return functions ? functions->GetGenreManager() : nullptr;
}

// The media type of an output, copied out of its props.
bool WaveOfProps(IWMOutputMediaProps* props, WaveFormat* wave, bool* audio) {
  vs::media::HeldMediaType type;
  if (FAILED(type.Read(props))) return false;
  *audio = type->majortype == WMMEDIATYPE_Audio && type->formattype == WMFORMAT_WaveFormatEx && type->cbFormat >= 16;
  // The format block is read only after the checks above have shown it to be a wave format of at
  // least 16 bytes.
  if (*audio) *wave = WaveFormat::FromBytes(type->pbFormat, type->cbFormat);
  return true;
}

// The text must end in a zero, since the length is passed as -1; callers allocate one zero element
// more than they fill. Text that doesn't fit 2048 bytes makes the conversion return 0 and comes
// back empty.
std::string NarrowText(const std::vector<WCHAR>& wide) {
  if (wide.empty()) return {};
  char out[2048] = {};
  const int n = WideCharToMultiByte(CP_ACP, 0, wide.data(), -1, out, sizeof(out), nullptr, nullptr);
  return n > 0 ? std::string(out) : std::string();
}

}  // namespace

// ---- The module's hold on the run time ----

HRESULT WmaReaderModuleInitialize() {
  // Only a successful CoInitialize may be balanced by CoUninitialize, so the outcome is remembered
  // for the unload. A failure, such as a thread already in another apartment model, doesn't stop
  // the module from loading.
  moduleInitialized = SUCCEEDED(CoInitialize(nullptr));
  return S_OK;
}

HRESULT WmaReaderModuleUnload() {
  // The run time's threads may still be winding down after the last release.
  if (runtimeReleased) {
    // Unsigned subtraction stays right when the tick count wraps. A release 400 ms ago leaves a
    // sleep of 600 ms.
    const DWORD since = GetTickCount() - lastRuntimeRelease;
    if (since < 1000) Sleep(1000 - since);
  }
  if (moduleInitialized) {
    CoUninitialize();
    moduleInitialized = false;
  }
  return S_OK;
}

void NoteRuntimeReaderReleased() {
  // The time is stored before the flag, so whoever sees the flag set also finds a valid time.
  lastRuntimeRelease = GetTickCount();
  runtimeReleased = true;
}

// ---- The callback the run time calls on its own thread ----

class WmaReaderCallback final : public IWMReaderCallback, public IWMReaderCallbackAdvanced {
 public:
  // Holds a plain pointer to the reader and no reference, so the reader must call Detach before it
  // goes.
  explicit WmaReaderCallback(WmaStreamReader* owner) : owner_(owner) {}

  // The reader is going: later calls reach nobody.
  void Detach() {
    // Calls into the owner run under the same lock, so Detach waits for a call in progress and
    // none can begin afterwards. The lock is not recursive: nothing the owner does inside a
    // callback may lead to Detach on that thread.
    std::lock_guard<std::mutex> hold(lock_);
    owner_ = nullptr;
  }

  STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    // Both bases derive from IUnknown. COM identity demands one fixed pointer for IID_IUnknown, so
    // the IWMReaderCallback side is used for it every time.
    if (riid == IID_IUnknown || riid == IID_IWMStatusCallback || riid == IID_IWMReaderCallback) {
      *object = static_cast<IWMReaderCallback*>(this);
    } else if (riid == IID_IWMReaderCallbackAdvanced) {
      *object = static_cast<IWMReaderCallbackAdvanced*>(this);
    } else {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
  STDMETHODIMP_(ULONG) Release() override {
    const ULONG count = --refs_;
    if (count == 0) delete this;
    return count;
  }

  STDMETHODIMP OnStatus(WMT_STATUS status, HRESULT result, WMT_ATTR_DATATYPE, BYTE*, void*) override {
    std::lock_guard<std::mutex> hold(lock_);
    return owner_ ? owner_->OnStatus(status, result) : S_OK;
  }
  STDMETHODIMP OnSample(DWORD, QWORD, QWORD, DWORD, INSSBuffer* sample, void*) override {
    // The lock is held for as long as the owner keeps the sample, which can be long when the chain
    // refuses it. A status arriving meanwhile waits here too, hence the need for seeking_ to break
    // off a delivery.
    std::lock_guard<std::mutex> hold(lock_);
    return owner_ ? owner_->OnSample(sample) : S_OK;
  }
  STDMETHODIMP OnStreamSample(WORD, QWORD, QWORD, DWORD, INSSBuffer*, void*) override { return S_OK; }
  STDMETHODIMP OnTime(QWORD time, void*) override {
    std::lock_guard<std::mutex> hold(lock_);
    return owner_ ? owner_->OnTime(time) : S_OK;
  }
  STDMETHODIMP OnStreamSelection(WORD, WORD*, int32_t*, void*) override { return S_OK; }
  STDMETHODIMP OnOutputPropsChanged(DWORD, WM_MEDIA_TYPE*, void*) override { return S_OK; }
  // The reader supplies no sample buffers of its own, so both allocation calls are refused.
  STDMETHODIMP AllocateForStream(WORD, DWORD, INSSBuffer**, void*) override { return E_NOTIMPL; }
  STDMETHODIMP AllocateForOutput(DWORD, DWORD, INSSBuffer**, void*) override { return E_NOTIMPL; }

 private:
  // Private, so that only Release can destroy the object; the run time may still hold a reference
  // after the reader has dropped its own.
  ~WmaReaderCallback() = default;
  // Starts at 1 for the reference kept in callback_, which CloseRuntime or a failed OpenRuntime
  // gives back.
  std::atomic<ULONG> refs_{1};
  std::mutex lock_;
  WmaStreamReader* owner_;
};

// Translates run-time results into the reader's own codes. HRESULT is signed while the labels are
// unsigned, hence the cast. Codes not listed, success included, pass through unchanged.
HRESULT MapWmaOpenResult(HRESULT result) {
  switch (static_cast<uint32_t>(result)) {
    case 0x8007000Eu: return VLS_E_OUT_OF_MEMORY;
    case 0xC00D001Au:
    case 0xC00D001Du: return VLS_E_OPEN_FAILED;
    case 0xC00D0BBDu: return VLS_E_PROTECTED_BBD;
    case 0xC00D0BBEu: return VLS_E_PROTECTED_BBE;
    case 0xC00D0BBFu: return VLS_E_PROTECTED_BBF;
    case 0xC00D0BC0u: return VLS_E_PROTECTED_BC0;
    case 0xC00D0BC1u: return VLS_E_PROTECTED_BC1;
    case 0xC00D002Fu: return VLS_E_UNSUPPORTED_FORMAT;
    case 0xC00D0BC3u: return VLS_E_WMA_CODEC_MISSING;
    default: return result;
  }
}

WmaStreamReader::WmaStreamReader() {
  // This worker serves only the end of the stream: its idle ticks stay off until an end packet has
  // to be offered again by OnEndTick.
  worker_ = CreateWorker(&endWorker_);
  worker_->SetIdlePeriod(kWorkerNoIdle);
  if (FAILED(worker_->Start(0, 0))) throw CVsSSException(E_FAIL);
}

WmaStreamReader::~WmaStreamReader() {
  // Comes first because it still needs path_ and the tags to write pending changes to the file.
  DetachFile();
  {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    CloseRuntime();
  }
  // Stopped without holding lock_, which OnEndTick takes on the worker's behalf.
  if (worker_) worker_->Stop();
}

HRESULT WmaStreamReader::SetOwner(IStreamObject* owner) {
  // Fetched before the base class replaces it, since the old owner's worker has to be unlinked
  // below. An unchanged owner is skipped, so its worker isn't linked twice.
  IStreamObject* previous = Base()->GetOwner();
  const HRESULT result = StreamReaderBase::SetOwner(owner);
  // The end-of-stream worker's failures go to the chain as well.
  if (previous != owner) {
    if (StreamRef<IStreamWorker> old = QueryStream<IStreamWorker>(previous, kClassWorker)) worker_->RemoveWorkerTarget(old.Get());
    if (StreamRef<IStreamWorker> next = QueryStream<IStreamWorker>(owner, kClassWorker)) worker_->AddWorkerTarget(next.Get());
  }
  return result;
}

// Turns an asynchronous run-time call into a blocking one: OnStatus stores the result and wakes
// the waiter. There is one completion flag for all calls, so callers hold lock_ to keep them from
// overlapping. It must not be used on the callback thread, where the awaited status could not get
// in.
template <typename Call>
HRESULT WmaStreamReader::Await(Call call) {
  {
    std::lock_guard<std::mutex> hold(completionLock_);
    // Cleared before the call is made, because the answer may arrive on another thread before the
    // call returns; clearing it later would lose that answer and run into the timeout.
    completion_ = false;
  }
  const HRESULT made = call();
  if (FAILED(made)) return made;
  std::unique_lock<std::mutex> hold(completionLock_);
  // The predicate covers an answer that is already there as well as spurious wake-ups.
  if (!completed_.wait_for(hold, kStatusWait, [&] { return completion_; })) return HRESULT_FROM_WIN32(ERROR_TIMEOUT);
  return completionResult_;
}

// Opens the file and leaves runtime_, advanced_ and callback_ set only on success. The caller
// holds lock_ and closes with CloseRuntime.
HRESULT WmaStreamReader::OpenRuntime(const std::string& path) {
  CloseRuntime();
  // The path as the run time takes it: UTF-16, absolute unless it is a URL or already absolute.
  std::string full = path;
  // With D:\music as the current directory, "a.wma" becomes "D:\music\a.wma", while "C:\a.wma" and
  // anything with "://" stay as they are.
  if (full.find("\\\\") == std::string::npos && full.find(":\\") == std::string::npos &&
      full.find("://") == std::string::npos) {
    char absolute[260] = {};
    // When the full path doesn't fit, _fullpath returns null and the path is used as given.
    if (_fullpath(absolute, path.c_str(), sizeof(absolute))) full = absolute;
  }
  WCHAR wide[520] = {};
  // Returns 0 when the path with its terminator exceeds 520 characters. Nothing has been created
  // yet, so there is nothing to undo.
  if (MultiByteToWideChar(CP_ACP, 0, full.c_str(), -1, wide, 520) == 0) return E_UNEXPECTED;

  callback_ = new WmaReaderCallback(this);
  ComPtr<IWMReader> reader;
  HRESULT result = WMCreateReader(nullptr, 0, reader.ReleaseAndGetAddressOf());
  ComPtr<IWMReaderAdvanced> advanced;
  if (SUCCEEDED(result)) result = reader.As(&advanced);
  if (SUCCEEDED(result)) result = Await([&] { return reader->Open(wide, callback_, nullptr); });
  // The run time may keep its own reference to the callback, so it is detached before being
  // released. The release is noted as soon as a reader object existed, even if it never opened a
  // file.
  if (FAILED(result)) {
    if (reader) NoteRuntimeReaderReleased();
    callback_->Detach();
    callback_->Release();
    callback_ = nullptr;
    return result;
  }
  // Stored only now: while the file is opening, callbacks find advanced_ null, which is why
  // OnStatus and OnTime test it.
  runtime_ = reader;
  advanced_ = advanced;
  // Decoding runs as fast as the chain takes the packets, not at the speed of sound.
  advanced_->SetUserProvidedClock(TRUE);
  ComPtr<IWMReaderAdvanced2> second;
  // These settings are optional: a run time without this interface, or one that refuses them,
  // still plays.
  if (SUCCEEDED(reader.As(&second))) {
    const BOOL discrete = TRUE;
    const DWORD speakers = 6;
    second->SetOutputSetting(0, u"EnableDiscreteOutput", WMT_TYPE_BOOL, reinterpret_cast<const BYTE*>(&discrete), 4);
    second->SetOutputSetting(0, u"SpeakerConfig", WMT_TYPE_DWORD, reinterpret_cast<const BYTE*>(&speakers), 4);
  }
  return S_OK;
}

// Can be called at any time under lock_ and does nothing when nothing is open. The result of Close
// is ignored, since the references are dropped either way.
void WmaStreamReader::CloseRuntime() {
  // An interface of the same reader object; held any longer, it would keep that object alive past
  // the release noted below.
  header_.Reset();
  if (runtime_) {
    ComPtr<IWMReader> reader = runtime_;
    Await([&] { return reader->Close(); });
    runtime_.Reset();
    advanced_.Reset();
    NoteRuntimeReaderReleased();
  }
  if (callback_) {
    // Only after Close has been answered: a detached callback would swallow WMT_CLOSED and Await
    // would sit out its full timeout.
    callback_->Detach();
    callback_->Release();
    callback_ = nullptr;
  }
}

HRESULT WmaStreamReader::AttachFile(const char* path) {
  // Pending tag changes of the old file are written here, before CreateParser clears the tags and
  // replaces path_.
  DetachFile();
  return StreamReaderBase::AttachFile(path);
}

// Opens the run time just long enough to read header and formats, then closes it; StartRunning
// opens it anew. Everything known of the previous file is cleared first, so a failed open leaves
// no old data behind.
HRESULT WmaStreamReader::CreateParser(const char* path, StreamRef<IStreamFile>* parser) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  {
    // lock_ is taken first and tagsLock_ inside it; keep this order to avoid a deadlock.
    std::lock_guard<std::mutex> tags(tagsLock_);
    tags_ = WmaTags();
    tagsModified_ = tagsRead_ = false;
  }
  codecName_.clear();
  codecDescription_.clear();
  sourceFormats_.clear();
  list_ = WmaFormatList();
  if (!path || !*path) return VLS_E_OPEN_FAILED;
  HRESULT result = OpenRuntime(path);
  if (FAILED(result)) return MapWmaOpenResult(result);

  const bool url = std::strstr(path, "://") != nullptr;
  StreamRef<IStreamFile> raw = CreateStream<IStreamFile>(kClassRawFile);
  if (!raw) {
    CloseRuntime();
    return E_FAIL;
  }
  char absolute[260] = {};
  // A URL, or a path that _fullpath can't resolve, is kept as given. The absolute form keeps the
  // later opens independent of the current directory.
  path_ = !url && _fullpath(absolute, path, sizeof(absolute)) ? absolute : path;
  if (!url) raw->SetFileName(path_.c_str());

  result = runtime_.As(&header_);
  if (SUCCEEDED(result)) result = ReadHeader();
  if (SUCCEEDED(result)) result = ReadFormats();
  // Closes on success and failure alike, and drops header_ with it, so ReadHeader and ReadFormats
  // have to run before this point.
  CloseRuntime();
  if (FAILED(result)) return result;
  *parser = raw;
  return S_OK;
}

HRESULT WmaStreamReader::ReadHeader() {
  // The codec list: the last audio entry names the codec.
  ComPtr<IWMHeaderInfo2> codecs;
  DWORD count = 0;
  // Codec names are optional: if the interface or the count is missing, they stay empty and the
  // file still opens.
  if (SUCCEEDED(header_.As(&codecs)) && SUCCEEDED(codecs->GetCodecInfoCount(&count))) {
    for (DWORD i = 0; i < count; ++i) {
      WORD nameLength = 0, descriptionLength = 0, infoLength = 0;
      WMT_CODEC_INFO_TYPE type = WMT_CODECINFO_UNKNOWN;
      // Asked twice: the first call, without buffers, gives the lengths, and the second fills
      // buffers of that size. One extra zero element guarantees the terminator NarrowText relies
      // on.
      if (FAILED(codecs->GetCodecInfo(i, &nameLength, nullptr, &descriptionLength, nullptr, &type, &infoLength, nullptr)) ||
          type != WMT_CODECINFO_AUDIO) {
        continue;
      }
      std::vector<WCHAR> name(nameLength + 1u, 0), description(descriptionLength + 1u, 0);
      std::vector<BYTE> info(infoLength + 1u, 0);
      if (FAILED(codecs->GetCodecInfo(i, &nameLength, name.data(), &descriptionLength, description.data(), &type,
                                      &infoLength, info.data()))) {
        continue;
      }
      codecName_ = NarrowText(name);
      if (codecName_ == "WM-AUDIO") codecName_ = "Windows Media Audio";
      codecDescription_ = NarrowText(description);
    }
  }

  // Reads one attribute in two steps, first its length and type, then its bytes. An attribute that
  // is missing fails in the first step.
  auto value = [&](const char16_t* name, std::vector<BYTE>* bytes, WMT_ATTR_DATATYPE* type) {
    WORD stream = 0;
    WORD length = 0;
    HRESULT result = header_->GetAttributeByName(&stream, name, type, nullptr, &length);
    if (FAILED(result)) return result;
    bytes->assign(length, 0);
    return header_->GetAttributeByName(&stream, name, type, bytes->data(), &length);
  };
  auto number = [&](const char16_t* name, QWORD* out) {
    std::vector<BYTE> bytes;
    WMT_ATTR_DATATYPE type = WMT_TYPE_DWORD;
    const HRESULT result = value(name, &bytes, &type);
    if (FAILED(result)) return result;
    *out = 0;
    // The target is zeroed and at most 8 bytes are copied, so on a little-endian machine both
    // 4-byte and 8-byte attributes give the right number: 01 00 00 00 gives 1.
    std::memcpy(out, bytes.data(), std::min<size_t>(bytes.size(), sizeof(*out)));
    return S_OK;
  };
  QWORD duration = 0, seekable = 0, isProtected = 0, bitrate = 0;
  // These four are required: the first one missing fails the whole open, unlike the tags further
  // down.
  HRESULT result = number(u"Duration", &duration);
  if (SUCCEEDED(result)) result = number(u"Seekable", &seekable);
  if (SUCCEEDED(result)) result = number(u"Is_Protected", &isProtected);
  if (SUCCEEDED(result)) result = number(u"Bitrate", &bitrate);
  if (FAILED(result)) return result;
  durationHns_ = duration;
  // 10000 units of 100 ns make one millisecond, so 1234567890 becomes 123456 ms. The cap keeps a
  // longer duration from wrapping in 32 bits.
  durationMs_ = static_cast<DWORD>(std::min<QWORD>(duration / 10000, 0xFFFFFFFFu));
  seekable_ = (seekable & 0xFFFFFFFFu) != 0;
  protected_ = (isProtected & 0xFFFFFFFFu) != 0;
  bitrate_ = static_cast<DWORD>(bitrate);

  WmaTags tags;
  bool read = false;
  // Missing tags and those that aren't strings are skipped without failing the open; their fields
  // keep their defaults.
  for (const auto& [name, field] : {std::pair{u"Title", &tags.title}, std::pair{u"Author", &tags.artist},
                                    std::pair{u"Description", &tags.comment}, std::pair{u"WM/AlbumTitle", &tags.album},
                                    std::pair{u"WM/Genre", &tags.genre}, std::pair{u"WM/Year", &tags.year}}) {
    std::vector<BYTE> bytes;
    WMT_ATTR_DATATYPE type = WMT_TYPE_STRING;
    if (FAILED(value(name, &bytes, &type)) || bytes.empty() || type != WMT_TYPE_STRING) continue;
    // Half as many characters as bytes plus a zero; an odd last byte is dropped.
    std::vector<WCHAR> wide(bytes.size() / 2 + 1, 0);
    std::memcpy(wide.data(), bytes.data(), bytes.size() / 2 * 2);
    *field = NarrowText(wide);
    read = true;
  }
  // SetAttribute treats the year "0" in the same way, so an empty string is the only form of "no
  // year".
  if (tags.year == "0") tags.year.clear();
  std::vector<BYTE> track;
  WMT_ATTR_DATATYPE trackType = WMT_TYPE_DWORD;
  if (SUCCEEDED(value(u"WM/Track", &track, &trackType)) && track.size() == 4) {
    uint32_t zeroBased = 0;
    std::memcpy(&zeroBased, track.data(), 4);
    // The file counts tracks from 0 and the host from 1: a stored 4 is track 5. WriteTags takes
    // the 1 off again.
    tags.track = static_cast<LONG>(zeroBased) + 1;
    read = true;
  }
  // The tags are collected in a local and published in one step, so GetAttribute can't see them
  // half filled.
  std::lock_guard<std::mutex> hold(tagsLock_);
  tags_ = tags;
  tagsRead_ = read;
  return S_OK;
}

HRESULT WmaStreamReader::ReadFormats() {
  DWORD outputs = 0;
  HRESULT result = runtime_->GetOutputCount(&outputs);
  if (FAILED(result)) return result;
  // The rest of the reader addresses output 0 only, so a file with any other number of outputs is
  // refused.
  if (outputs != 1) return E_UNEXPECTED;
  DWORD count = 0;
  result = runtime_->GetOutputFormatCount(0, &count);
  if (FAILED(result)) return result;
  // Every run-time format keeps its index; the ones that are not audio are never offered.
  std::vector<WaveFormat> formats;
  std::vector<bool> audio;
  for (DWORD i = 0; i < count; ++i) {
    ComPtr<IWMOutputMediaProps> props;
    WaveFormat wave;
    bool isAudio = false;
    if (FAILED(runtime_->GetOutputFormat(0, i, props.ReleaseAndGetAddressOf())) || !WaveOfProps(props.Get(), &wave, &isAudio)) {
      isAudio = false;
    }
    // A format that couldn't be read still takes its place here; leaving it out would shift every
    // later index away from the run time's numbering.
    formats.push_back(wave);
    audio.push_back(isAudio);
  }
  sourceFormats_ = formats;
  std::vector<WaveFormat> usable;
  std::vector<DWORD> index;
  for (DWORD i = 0; i < count; ++i) {
    if (!audio[i]) continue;
    usable.push_back(formats[i]);
    index.push_back(i);
  }
  list_ = BuildWmaFormatList(usable, ModuleState().hostFlags);
  // The list was built from the audio formats alone, so its indices are turned back into the run
  // time's. With formats 0 and 2 audio and 1 not, index is {0, 2} and a source of 1 becomes 2.
  for (DWORD& source : list_.sourceIndex) source = index[source];
  return S_OK;
}

std::vector<BYTE> WmaStreamReader::ParserFormat() {
  // ReadFormats accepts a file with no usable format; it is here and in OpenDecoder that the empty
  // list becomes an error.
  if (list_.entries.empty()) throw CVsSSException(VLS_E_UNSUPPORTED_FORMAT);
  const WaveFormat& native = list_.native;
  // The file's own format as a coded wave format, for the checks every reader makes.
  WaveFormat coded;
  coded.SetFormatTag(0x0161);
  coded.SetChannels(native.Channels());
  coded.SetSamplesPerSec(native.SamplesPerSec());
  // Bits to bytes per second: 128000 gives 16000. The floor of 1 keeps a bitrate below 8 from
  // giving a rate of 0.
  coded.SetAvgBytesPerSec(std::max<DWORD>(bitrate_ / 8, 1));
  coded.SetBlockAlign(1);
  // 18 bytes are a whole WAVEFORMATEX, its size field included, with no extra data behind it.
  return std::vector<BYTE>(coded.Bytes(), coded.Bytes() + 18);
}

HRESULT WmaStreamReader::OpenDecoder(WaveFormat* decoded) {
  if (list_.entries.empty()) return VLS_E_UNSUPPORTED_FORMAT;
  *decoded = list_.entries[0];
  // A newly opened file starts with entry 0, whatever was chosen for the file before.
  ChooseSource(0);
  return S_OK;
}

// Keeps chosen_, source_ and the converter in step: source_ describes what the run time hands
// over, the list entry what leaves the reader. The entry isn't checked here, so callers must pass
// a valid index.
void WmaStreamReader::ChooseSource(LONG entry) {
  chosen_ = entry;
  const DWORD index = list_.sourceIndex[static_cast<size_t>(entry)];
  source_ = sourceFormats_[index];
  converter_.SetSource(&source_);
  converter_.SetTarget(&list_.entries[static_cast<size_t>(entry)]);
  // An open synchronous decoder is switched too; otherwise Decode would go on reading frames of
  // the former layout.
  if (syncDecoder_) syncDecoder_->SelectFormat(index);
}

HRESULT WmaStreamReader::SelectFormat(LONG index) {
  const HRESULT result = StreamReaderBase::SelectFormat(index);
  std::lock_guard<std::recursive_mutex> hold(lock_);
  // An index outside the list leaves the current choice untouched, and the caller gets the base
  // class's result.
  if (index >= 0 && index < static_cast<LONG>(list_.entries.size())) ChooseSource(index);
  return result;
}

DWORD WmaStreamReader::OutputFlags() const {
  return (seekable_ ? kStreamFormatCanSeek : 0) | (protected_ ? kStreamFormatProtected : 0);
}

DWORD WmaStreamReader::OutputRate() const {
  const WaveFormat* output = OutputWave();
  return output ? output->SamplesPerSec() : 0;
}

HRESULT WmaStreamReader::CodedDuration(StreamPosition* duration) {
  // In 100 ns, which the frames delivered convert to and from exactly.
  const StreamPosition source = MakeStreamPosition(kUnitHundredNanoseconds, static_cast<int64_t>(durationHns_));
  return ConvertStreamPosition(duration, &source, GetOutputFormat());
}

HRESULT WmaStreamReader::GetPosition(IStreamPin*, StreamPosition* position) {
  if (!position) return E_POINTER;
  // position_ counts frames at the output rate. The unit already set in *position decides what the
  // caller gets back.
  const StreamPosition frames = MakeStreamPosition(kUnitFrames, static_cast<int64_t>(position_.load()));
  return ConvertStreamPosition(position, &frames, GetOutputFormat());
}

// Without a running run time the new place is only stored, for StartRunning or StartReading to
// begin from. Otherwise the run time is stopped, moved and started again while lock_ is held
// throughout.
HRESULT WmaStreamReader::SetPosition(IStreamPin* pin, StreamPosition* position) {
  if (!position) return E_POINTER;
  std::lock_guard<std::recursive_mutex> hold(lock_);
  // Negative places start at 0, places past the end stop at the end.
  StreamPosition ms = MakeStreamPosition(kUnitMilliseconds);
  const HRESULT converted = ConvertStreamPosition(&ms, position, GetOutputFormat());
  if (FAILED(converted)) return converted;
  // With a duration of 5000 ms, -20 becomes 0 and 9000 becomes 5000.
  const int64_t wanted = std::clamp<int64_t>(ms.value, 0, durationMs_);
  // 1500 ms at 44100 Hz gives 66150 frames; the product is formed in 64 bits before the division.
  const uint64_t frames = static_cast<uint64_t>(wanted) * OutputRate() / 1000;
  HRESULT result = S_OK;
  const LONG state = Base()->GetState(pin);
  if ((state != 1 && state != 3) || !runtime_) {
    position_ = frames;
    if (syncDecoder_) {
      syncDecoder_->Seek(wanted);
      // The base class keeps its own frame count for reading, which has to follow the decoder.
      SetPositionFrames(frames);
    }
  } else {
    // Cancels the retries of an end packet that belongs to the old place.
    worker_->SetIdlePeriod(kWorkerNoIdle);
    // Set before Stop: a delivery waiting for the chain sees it and gives up. Without it the
    // callback thread could stay in OnSample, and WMT_STOPPED would not get through to Await.
    seeking_ = true;
    ComPtr<IWMReader> reader = runtime_;
    Await([&] { return reader->Stop(); });
    // Written only once the run time has stopped, so a late sample can't add its frames to the new
    // place. StartRuntime reads it next.
    position_ = frames;
    seeking_ = false;
    result = StartRuntime();
    // Nothing left to start from so near the end: the stream ends here.
    if (FAILED(result) && durationMs_ - wanted < kNearEndMs) {
      // With a duration of 180000 ms and a place of 179950 ms, the 50 ms left are under the limit,
      // so the worker is set to offer the end packet.
      atEnd_ = true;
      worker_->SetIdlePeriod(0);
      worker_->Post(kWorkerIdle, 0, 0);
    }
  }
  // Tells the caller the place really taken, after clamping, in the caller's own unit.
  if (position->unit != 0) GetPosition(pin, position);
  return result;
}

uint64_t WmaStreamReader::PositionMs() const {
  // Rounded up: a place stored from the duration in milliseconds gives that duration back.
  const uint64_t rate = std::max<DWORD>(OutputRate(), 1);
  // 1001 ms at 44100 Hz is stored as 44144 frames, or 1000.998 ms. Rounding down would give 1000;
  // rounding up gives 1001 again.
  return (position_.load() * 1000 + rate - 1) / rate;
}

HRESULT WmaStreamReader::StartRuntime() {
  const QWORD start = PositionMs() * 10000;
  ComPtr<IWMReader> reader = runtime_;
  // The start is in 100 ns units, a duration of 0 plays to the end and 1.0 is normal speed.
  // Returns once WMT_STARTED or an error has been reported.
  return Await([&] { return reader->Start(start, 0, 1.0f, nullptr); });
}

// Opens the file again, sets the chosen output format and starts from position_. The format has to
// be set before the start, so that the first sample already has the layout source_ describes.
HRESULT WmaStreamReader::StartRunning() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  HRESULT result = OpenRuntime(path_);
  if (FAILED(result)) return MapWmaOpenResult(result);
  atEnd_ = false;
  DWORD count = 0;
  ComPtr<IWMOutputMediaProps> props;
  result = runtime_->GetOutputFormatCount(0, &count);
  if (SUCCEEDED(result)) {
    // The same file lists its formats in the order ReadFormats saw, so the stored index still
    // fits.
    result = runtime_->GetOutputFormat(0, list_.sourceIndex[static_cast<size_t>(chosen_)], props.ReleaseAndGetAddressOf());
  }
  if (SUCCEEDED(result)) result = runtime_->SetOutputProps(0, props.Get());
  bool audio = false;
  // source_ is taken again from the props just set, because OnSample divides by its block align
  // and the converter reads the samples by it.
  if (SUCCEEDED(result) && (!WaveOfProps(props.Get(), &source_, &audio) || !audio)) result = VLS_E_UNSUPPORTED_FORMAT;
  if (FAILED(result)) {
    CloseRuntime();
    return result;
  }
  converter_.SetSource(&source_);
  converter_.SetTarget(OutputWave());
  // Set before the start: samples can arrive before Await returns, and DeliverUntilTaken gives up
  // on a refused packet when running_ is false.
  running_ = true;
  result = StartRuntime();
  if (SUCCEEDED(result)) return S_OK;
  // From the end on there is nothing to play: the stream ends at once.
  if (static_cast<int64_t>(durationMs_) - static_cast<int64_t>(PositionMs()) < kNearEndMs && result == NS_E_INVALID_REQUEST) {
    // The run time stays open and the start counts as a success; the end packet comes from the
    // worker through OnEndTick.
    atEnd_ = true;
    worker_->SetIdlePeriod(0);
    worker_->Post(kWorkerIdle, 0, 0);
    return S_OK;
  }
  running_ = false;
  CloseRuntime();
  return MapWmaOpenResult(result);
}

void WmaStreamReader::StopRunning() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  // Frees a callback thread waiting in DeliverUntilTaken, so that Close can be answered. It is
  // cleared only after running_ has dropped, so a waiting delivery finds a reason to quit at every
  // moment in between.
  seeking_ = true;
  worker_->SetIdlePeriod(kWorkerNoIdle);
  CloseRuntime();
  running_ = false;
  seeking_ = false;
}

// Only stop to run starts the run time, and only stop or close ends it; other changes are just
// recorded. Closing stops the run time before recording the state, while starting records first
// and goes back on failure.
HRESULT WmaStreamReader::SetState(IStreamPin* pin, LONG state) {
  const LONG previous = Base()->GetState(pin);
  if (previous == state) return S_OK;
  if (state == kStreamClose) {
    StopRunning();
    return Base()->SetState(pin, state);
  }
  const HRESULT recorded = Base()->SetState(pin, state);
  if (FAILED(recorded)) return recorded;
  if (previous == kStreamStop && state == kStreamRun) {
    // With no file attached the state is recorded and nothing starts.
    if (!Parser()) return S_OK;
    const HRESULT started = StartRunning();
    // Not running after all: the state goes back.
    if (FAILED(started)) Base()->SetState(pin, previous);
    return started;
  }
  if (state == kStreamStop) StopRunning();
  return S_OK;
}

// Runs on the run time's thread under the callback's lock. It must not take lock_, which the
// thread inside Await is holding.
HRESULT WmaStreamReader::OnStatus(WMT_STATUS status, HRESULT result) {
  switch (status) {
    case WMT_STARTED:
      atEnd_ = false;
      // Opens the first delivery window: from 2000 ms, 20000000 + 1000000 allows samples up to
      // 2100 ms. Without it the user clock would never move and no sample would come.
      if (advanced_ && SUCCEEDED(result)) advanced_->DeliverTime(PositionMs() * 10000 + kDeliveryAhead);
      [[fallthrough]];
    case WMT_ERROR:
    case WMT_OPENED:
    case WMT_STOPPED:
    case WMT_CLOSED: {
      std::lock_guard<std::mutex> hold(completionLock_);
      // The status isn't matched to a particular call: whichever of these arrives answers the
      // current Await, and WMT_ERROR ends it with its failure code.
      completionResult_ = result;
      completion_ = true;
      completed_.notify_all();
      return S_OK;
    }
    case WMT_BUFFERING_START:
      Notify(VLS_S_WMA_BUFFERING);
      return S_OK;
    case WMT_EOF:
      // Set before the end packet is tried, since OnEndTick drops its retries when it finds this
      // false.
      atEnd_ = true;
      return EndOfStream();
    default:
      return S_OK;
  }
}

HRESULT WmaStreamReader::OnTime(QWORD time) {
  // Each time reached moves the window on by another 100 ms, so delivery continues in steps until
  // the end is seen.
  if (!atEnd_ && advanced_) advanced_->DeliverTime(time + kDeliveryAhead);
  return S_OK;
}

void WmaStreamReader::Notify(HRESULT code) {
  // Without an owner that has a worker, the notice is dropped.
  if (StreamRef<IStreamWorker> chain = QueryStream<IStreamWorker>(Base()->GetOwner(), kClassWorker)) {
    chain->Post(kWorkerLinked, code, 0);
  }
}

// Offers one packet until the chain takes it, fails, or the reader stops or moves. Blocking here
// is what slows the run time down to the pace of the chain.
HRESULT WmaStreamReader::DeliverUntilTaken(IAudioPacket* packet) {
  for (;;) {
    StreamRef<IStreamRunLock> runLock = QueryStream<IStreamRunLock>(Base()->GetOwner(), kInterfaceRunLock);
    // The run lock is taken anew for each try and given back before the pause, so the owner can
    // use it between tries.
    if (runLock && runLock->Lock(0) == S_OK) {
      const HRESULT delivered = Base()->Deliver(nullptr, packet);
      runLock->Unlock();
      if (delivered != VLS_E_NOT_TAKEN) return delivered;
      // A packet that came back refused with an end mark loses it, or the next try would announce
      // the end too early.
      if (packet->IsEndOfStream()) packet->SetEndOfStream(0);
    }
    // Refused for now: offered again shortly, unless the reader is stopping or moving.
    if (seeking_ || !running_) return VLS_E_NOT_TAKEN;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

HRESULT WmaStreamReader::OnSample(INSSBuffer* sample) {
  BYTE* data = nullptr;
  DWORD length = 0;
  if (!sample || FAILED(sample->GetBufferAndLength(&data, &length))) return E_UNEXPECTED;
  // Samples still on their way from the old place are dropped; reporting success keeps the run
  // time going.
  if (seeking_) return S_OK;
  const DWORD align = source_.BlockAlign();
  if (align == 0) return E_UNEXPECTED;
  // Only whole frames count: 4098 bytes at 4 bytes per frame give 1024 frames, and the last 2
  // bytes are left out.
  const DWORD frames = length / align;
  StreamRef<IAudioPacket> packet;
  // Sized in frames, because a frame in the output format may take a different number of bytes
  // than in source_.
  HRESULT result = CreateSizedPacket(GetOutputFormat(), MakeStreamPosition(kUnitFrames, frames), &packet);
  if (FAILED(result)) return result;
  converter_.Convert(data, frames, static_cast<BYTE*>(packet->GetData()));
  const StreamPosition filled = MakeStreamPosition(kUnitFrames, frames);
  packet->SetLength(&filled);
  const StreamPosition start = MakeStreamPosition(kUnitFrames, static_cast<int64_t>(position_.load()));
  packet->SetStartPosition(&start);
  result = DeliverUntilTaken(packet.Get());
  if (result == VLS_E_NOT_TAKEN) return S_OK;  // the reader stopped or moved on
  if (FAILED(result)) return result;
  // Counted only after delivery, so position_ is the place up to which the chain has taken the
  // sound. A packet given up during a move must not touch it.
  position_ += frames;
  return S_OK;
}

// Makes one attempt with an empty packet that carries the end mark and the final position. A run
// lock that can't be had is reported as not taken, so callers retry in both cases.
HRESULT WmaStreamReader::DeliverEnd() {
  StreamRef<IAudioPacket> packet;
  HRESULT result = CreateSizedPacket(GetOutputFormat(), MakeStreamPosition(kUnitBytes, 0), &packet);
  if (FAILED(result)) return result;
  const StreamPosition start = MakeStreamPosition(kUnitFrames, static_cast<int64_t>(position_.load()));
  packet->SetStartPosition(&start);
  packet->SetEndOfStream(1);
  StreamRef<IStreamRunLock> runLock = QueryStream<IStreamRunLock>(Base()->GetOwner(), kInterfaceRunLock);
  if (!runLock || runLock->Lock(0) != S_OK) return VLS_E_NOT_TAKEN;
  result = Base()->Deliver(nullptr, packet.Get());
  runLock->Unlock();
  return result;
}

HRESULT WmaStreamReader::EndOfStream() {
  // Told before the end packet goes: the chain's own end, which the packet causes further down,
  // travels under the same command and must be the later one, or it would be merged away.
  Notify(VLS_S_WMA_END_OF_DATA);
  const HRESULT delivered = DeliverEnd();
  if (delivered == VLS_E_NOT_TAKEN) {
    // The worker offers it again on every idle tick.
    worker_->SetIdlePeriod(0);
    // The posted tick makes the first retry come at once. The retry is left to the worker so that
    // the run time's thread isn't held up.
    worker_->Post(kWorkerIdle, 0, 0);
  } else if (FAILED(delivered)) {
    return delivered;
  }
  return S_OK;
}

LONG WmaStreamReader::OnEndTick(DWORD code) {
  if (code != kWorkerIdle) return 0;
  std::lock_guard<std::recursive_mutex> hold(lock_);
  // A restart or a move has cleared the flag in the meantime, so the pending end no longer applies
  // and the ticks stop.
  if (!atEnd_) {
    worker_->SetIdlePeriod(kWorkerNoIdle);
    return 0;
  }
  const HRESULT delivered = DeliverEnd();
  // The idle period is left as it is, so the next tick tries again.
  if (delivered == VLS_E_NOT_TAKEN) return 0;
  worker_->SetIdlePeriod(kWorkerNoIdle);
  // Delivered: the end is no longer pending.
  if (SUCCEEDED(delivered)) atEnd_ = false;
  return FAILED(delivered) ? delivered : 0;
}

// Prepares the pull side used by Decode, which has a decoder of its own and doesn't touch
// runtime_. Protected files are refused here before that decoder is opened.
HRESULT WmaStreamReader::StartReading() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (!Parser()) return E_FAIL;
  if (protected_) return MapWmaOpenResult(NS_E_PROTECTED_CONTENT);
  if (!syncDecoder_) {
    const HRESULT opened = vs::media::WmAudioDecoder::Open(path_, &syncDecoder_);
    if (FAILED(opened)) return MapWmaOpenResult(opened);
  }
  // Applied to a decoder that was already open as well, since the format or the place may have
  // changed since it was last used.
  syncDecoder_->SelectFormat(list_.sourceIndex[static_cast<size_t>(chosen_)]);
  syncDecoder_->Seek(static_cast<int64_t>(PositionMs()));
  SetPositionFrames(position_.load());
  return S_OK;
}

HRESULT WmaStreamReader::StopReading() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  syncDecoder_.reset();
  return S_OK;
}

void WmaStreamReader::Decode(BYTE* destination, DWORD count, DWORD* read) {
  *read = 0;
  if (!syncDecoder_) return;
  const WaveFormat& target = list_.entries[static_cast<size_t>(chosen_)];
  const DWORD outAlign = target.BlockAlign();
  const DWORD inAlign = source_.BlockAlign();
  // The count is in bytes of the output. With 4 bytes per frame out and 6 in, 4096 bytes ask for
  // 1024 frames, so 6144 bytes are read from the decoder.
  const DWORD frames = count / outAlign;
  if (frames == 0 || inAlign == 0) return;
  work_.resize(size_t{frames} * inAlign);
  // A short read near the end gives fewer frames, and *read shrinks with it.
  const DWORD got = static_cast<DWORD>(syncDecoder_->Read(work_.data(), work_.size())) / inAlign;
  converter_.Convert(work_.data(), got, destination);
  *read = got * outAlign;
}

HRESULT WmaStreamReader::DetachFile() {
  HRESULT result = S_OK;
  bool modified = false;
  {
    std::lock_guard<std::mutex> hold(tagsLock_);
    modified = tagsModified_;
  }
  // Written while path_ still names the file; it is cleared further down.
  if (modified && !path_.empty()) {
    result = WriteTags();
    if (FAILED(result)) {
      OutputDebugStringA(("WMA reader: tags not written to " + path_ + "\n").c_str());
    }
  }
  {
    std::lock_guard<std::mutex> hold(tagsLock_);
    // Dropped even after a failed write, so the same change isn't tried again by a later detach.
    tagsModified_ = false;
  }
  {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    syncDecoder_.reset();
  }
  path_.clear();
  const HRESULT detached = StreamReaderBase::DetachFile();
  // The file is detached in any case, but a failure to write the tags is the one reported first.
  return FAILED(result) ? result : detached;
}

HRESULT WmaStreamReader::WriteTags() {
  WmaTags tags;
  {
    std::lock_guard<std::mutex> hold(tagsLock_);
    // Works on a copy, so tagsLock_ isn't held during the file access.
    tags = tags_;
  }
  ComPtr<IWMMetadataEditor> editor;
  HRESULT result = WMCreateEditor(editor.ReleaseAndGetAddressOf());
  WCHAR wide[520] = {};
  if (SUCCEEDED(result) && MultiByteToWideChar(CP_ACP, 0, path_.c_str(), -1, wide, 520) == 0) result = E_UNEXPECTED;
  if (SUCCEEDED(result)) result = editor->Open(wide);
  ComPtr<IWMHeaderInfo3> header;
  if (SUCCEEDED(result)) result = editor.As(&header);
  if (FAILED(result)) return result;
  auto text = [&](const char16_t* name, const std::string& value) {
    WCHAR buffer[2048] = {};
    // Text that needs more than 2048 characters with its terminator gives 0. The resulting failure
    // keeps the whole edit from being flushed.
    const int n = MultiByteToWideChar(CP_ACP, 0, value.c_str(), -1, buffer, 2048);
    if (n <= 0) return E_FAIL;
    return header->SetAttribute(0, name, WMT_TYPE_STRING, reinterpret_cast<const BYTE*>(buffer),
                                static_cast<WORD>(n * sizeof(WCHAR)));
  };
  // Keeps the first failure while the remaining attributes are still tried.
  auto keep = [&](HRESULT r) {
    if (SUCCEEDED(result) && FAILED(r)) result = r;
  };
  keep(text(u"Title", tags.title));
  keep(text(u"Author", tags.artist));
  keep(text(u"Description", tags.comment));
  keep(text(u"WM/AlbumTitle", tags.album));
  // Track 5 is written as 4. A track of 0 means none, so the attribute is deleted instead of being
  // written as 0 - 1.
  if (tags.track != 0) {
    const DWORD zeroBased = static_cast<DWORD>(tags.track - 1);
    keep(header->SetAttribute(0, u"WM/Track", WMT_TYPE_DWORD, reinterpret_cast<const BYTE*>(&zeroBased), 4));
  } else {
    WORD count = 0;
    // The first call, without a buffer, only counts the entries; the second fetches their indices.
    if (SUCCEEDED(header->GetAttributeIndices(0, u"WM/Track", nullptr, nullptr, &count)) && count > 0) {
      std::vector<WORD> indices(count);
      if (SUCCEEDED(header->GetAttributeIndices(0, u"WM/Track", nullptr, indices.data(), &count)) && count > 0) {
        keep(header->DeleteAttribute(0, indices[0]));
      }
    }
  }
  keep(text(u"WM/Year", tags.year));
  keep(text(u"WM/Genre", tags.genre));
  // Nothing of a failed edit reaches the file.
  if (SUCCEEDED(result)) result = editor->Flush();
  editor->Close();
  return result;
}

// Takes the tags as one snapshot and releases the lock before the genre lookup and the file access
// further down.
HRESULT WmaStreamReader::GetAttribute(const char* key, DWORD type, void* value, LONG* size) {
  if (!key) return E_FAIL;
  namespace keys = attribute_keys;
  const std::string name(key);
  std::unique_lock<std::mutex> hold(tagsLock_);
  const WmaTags tags = tags_;
  const bool tagsRead = tagsRead_;
  hold.unlock();

  auto tagText = [&](const std::string& text) -> HRESULT {
    // Text tags answer an integer query with -1, and an empty tag fails as if absent. The genre
    // name differs: it is returned even when empty.
    if (type == kAttributeInt) return PutIntValue(-1, value, size);
    if (type != kAttributeText || text.empty()) return E_FAIL;
    return PutText(text, value, size);
  };
  if (name == keys::kTitleName) return tagText(tags.title);
  if (name == keys::kArtistName) return tagText(tags.artist);
  if (name == keys::kComment) return tagText(tags.comment);
  if (name == keys::kAlbumName) return tagText(tags.album);
  if (name == keys::kGenreName) {
    if (type == kAttributeInt) return PutIntValue(-1, value, size);
    return type == kAttributeText ? PutText(tags.genre, value, size) : E_FAIL;
  }
  if (name == keys::kTrackNumber) return type == kAttributeInt ? PutIntValue(tags.track, value, size) : E_FAIL;
  if (name == keys::kYear) {
    if (type != kAttributeInt || tags.year.empty()) return E_FAIL;
    // The year is kept as text, and atoi reads only its leading digits: "2004-05" gives 2004.
    return PutIntValue(std::atoi(tags.year.c_str()), value, size);
  }
  if (name == keys::kGenreCode) {
    if (type == kAttributeText) return PutText(tags.genre, value, size);
    if (type != kAttributeInt) return E_FAIL;
    GenreManager* genres = Genres();
    // The tags hold the genre as text only, so its number is looked up on each query; without a
    // genre manager the answer is -1.
    return PutIntValue(genres ? genres->FindGenre(tags.genre.c_str()) : -1, value, size);
  }
  if (name == keys::kSourceType) {
    if (type != kAttributeInt64 || !value) return E_FAIL;
    const uint64_t id = kClassWmaReaderSource.Value();
    std::memcpy(value, &id, sizeof(id));
    if (size) *size = sizeof(id);
    return S_OK;
  }
  if (name == keys::kFileName) {
    if (type == kAttributeInt) return PutIntValue(0, value, size);
    return type == kAttributeText ? PutText(path_, value, size) : E_FAIL;
  }
  if (name == keys::kFormatName || name == keys::kFileInfo) {
    return type == kAttributeText ? PutText(codecDescription_, value, size) : E_FAIL;
  }
  if (name == keys::kFileTypeName) {
    if (type == kAttributeInt) return PutIntValue(0, value, size);
    return type == kAttributeText ? PutText(codecName_, value, size) : E_FAIL;
  }
  // From here on the attributes exist only as integers, which spares each of them its own type
  // check.
  if (type != kAttributeInt) return E_FAIL;
  if (name == keys::kDuration) {
    StreamPosition ms = MakeStreamPosition(kUnitMilliseconds);
    GetDuration(nullptr, &ms);
    return PutIntValue(static_cast<LONG>(ms.value), value, size);
  }
  if (name == keys::kFileSize) {
    std::error_code error;
    // The error overload doesn't throw; a path that isn't a readable file, such as a URL, reports
    // a size of 0.
    const uintmax_t bytes = path_.empty() ? 0 : std::filesystem::file_size(path_, error);
    return PutIntValue(static_cast<LONG>(error ? 0 : static_cast<uint32_t>(bytes)), value, size);
  }
  const WaveFormat& native = list_.native;
  const std::pair<const char*, LONG> numbers[] = {
      {keys::kProtection, protected_ ? 16 : 0},
      {keys::kBitrate, static_cast<LONG>(bitrate_)},
      {keys::kSamplerate, static_cast<LONG>(native.SamplesPerSec())},
      {keys::kBitPerSample, native.BitsPerSample()},
      {keys::kChannels, native.Channels()},
      {keys::kChannelAssign, native.FormatTag() == kWaveFormatExtensible ? static_cast<LONG>(native.ChannelMask()) : 0},
      {keys::kInfoEditable, 1},
      {keys::kInfoReaded, tagsRead ? 1 : 0},
  };
  for (const auto& [numberKey, number] : numbers) {
    if (name == numberKey) return PutIntValue(number, value, size);
  }
  return E_FAIL;
}

// Changes only the tags in memory and marks them modified; DetachFile writes them to the file. The
// lock is held throughout, so the helpers use tags_ without taking it again.
HRESULT WmaStreamReader::SetAttribute(const char* key, DWORD type, const void* value, LONG size) {
  if (!key) return E_FAIL;
  namespace keys = attribute_keys;
  const std::string name(key);
  auto text = [&]() -> std::string {
    const char* chars = static_cast<const char*>(value);
    if (!chars) return {};
    // With a positive size the text ends at the first zero or at that size, so it needs no
    // terminator. Otherwise it must be zero-terminated.
    return size > 0 ? std::string(chars, strnlen(chars, static_cast<size_t>(size))) : std::string(chars);
  };
  std::lock_guard<std::mutex> hold(tagsLock_);
  auto store = [&](std::string* field) -> HRESULT {
    if (type != kAttributeText || !value) return E_FAIL;
    const std::string next = text();
    // Storing the same text again doesn't mark the tags, so the file isn't rewritten for nothing.
    if (next != *field) {
      *field = next;
      tagsModified_ = true;
    }
    return S_OK;
  };
  if (name == keys::kTitleName) return store(&tags_.title);
  if (name == keys::kArtistName) return store(&tags_.artist);
  if (name == keys::kComment) return store(&tags_.comment);
  if (name == keys::kAlbumName) return store(&tags_.album);
  if (name == keys::kGenreName) {
    if (type != kAttributeText || !value) return E_FAIL;
    tags_.genre = text();
    tagsModified_ = true;
    return S_OK;
  }
  if (name == keys::kTrackNumber) {
    if (type != kAttributeInt) return E_FAIL;
    // A null value is accepted and changes nothing.
    if (value) {
      std::memcpy(&tags_.track, value, sizeof(LONG));
      tagsModified_ = true;
    }
    return S_OK;
  }
  if (name == keys::kYear) {
    std::string year;
    if (type == kAttributeText && value) {
      year = text();
    } else if (type == kAttributeInt && value) {
      LONG number = 0;
      std::memcpy(&number, value, sizeof(number));
      year = std::to_string(number);
    } else {
      return E_FAIL;
    }
    // Text and number both end up as text, so 1999 is stored as "1999"; 0 in either form clears
    // the year.
    tags_.year = year == "0" ? std::string() : year;
    tagsModified_ = true;
    return S_OK;
  }
  if (name == keys::kGenreCode) {
    if (type != kAttributeInt || !value) return E_FAIL;
    LONG code = 0;
    std::memcpy(&code, value, sizeof(code));
    char buffer[1024] = {};
    // The code is turned into a name, as the tags keep only the text of a genre.
    if (GenreManager* genres = Genres()) genres->GetName(code, buffer, sizeof(buffer));
    tags_.genre = buffer;
    tagsModified_ = true;
    return S_OK;
  }
  return E_FAIL;
}
