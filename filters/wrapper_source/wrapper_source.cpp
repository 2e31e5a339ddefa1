/*
 * Serves the samples of a sound file to a DirectShow graph by way of a stream-manager chain that
 * runs from a reader to a buffer client. Load builds the chain, settles the output format and
 * creates the channel converters that format needs; the pin reads the resulting media type and
 * duration. While streaming, the pin's thread starts the chain and fills each sample through
 * ReadData, which pulls from the buffer client and converts on the way. Most queries look up the
 * reader in the chain, so they have something to answer only after a Load. Inner helpers throw on
 * failure, and the COM methods turn that into result codes.
 */
#include "filters/wrapper_source/wrapper_source.h"

#include <cstring>
#include <exception>
#include <new>

#include "com/task_memory.h"
#include "common/results.h"
#include "common/settings/settings_values.h"
#include "common/stream/raw_reader.h"
#include "common/stream/stream_attributes.h"
#include "common/stream/stream_exception.h"
#include "common/stream/stream_reader.h"
#include "dshow/results.h"
#include "filters/common/result_guard.h"
#include "filters/stream_chain/writer_chain.h"
#include "kernel/text.h"

namespace {

// Ids are eight characters padded with blanks, and the blanks take part in the comparison.
constexpr StreamId kRawReader("VNRAWR  ");
constexpr StreamId kAiffReader("VNAIFR  ");
constexpr StreamId kProjectReader("VNVLSR  ");
constexpr StreamId kDefaultParams("VNDEFPRM");
constexpr WORD kChainRun = 2;
constexpr WORD kChainStop = 3;

// Exact comparison against the readers a caller may ask for. The project reader is not among them,
// so SetReaderClass treats its id like an unknown one.
bool IsKnownReader(const StreamId& id) {
  for (const char* known : {"VNOGGR  ", "VNWAVR  ", "VNRAWR  ", "VNAIFR  ", "VNWMAR  ", "VNCDAR  ", "VNAUR   ",
                            "VNMP3R  "}) {
    if (id == StreamId::FromText(known)) return true;
  }
  return false;
}

// The pin's buffer negotiation carries its failures in this, and turns them back into codes.
class CQnVnException : public std::exception {
 public:
  explicit CQnVnException(HRESULT code) : code_(code) {}
  virtual HRESULT Code() const { return code_; }
  const char* what() const noexcept override { return "buffer negotiation failed"; }

 private:
  HRESULT code_;
};

}  // namespace

// ---- pin ----

CWrapperSourcePin::CWrapperSourcePin(HRESULT* result, CWrapperSource* filter)
    : CSeekingSourcePin("VsSStream Wrapper Source Filter output pin", result, filter, u"output pin") {}

// The duration interface is answered by the pin; the filter passes requests for it on to here.
STDMETHODIMP CWrapperSourcePin::NonDelegatingQueryInterface(REFIID riid, void** object) {
  if (riid == IID_IWrapperDuration) return GetInterface(static_cast<IWrapperDuration*>(this), object);
  return CSeekingSourcePin::NonDelegatingQueryInterface(riid, object);
}

STDMETHODIMP CWrapperSourcePin::GetDuration(int64_t* duration) {
  if (!duration) return E_POINTER;
  // The qualified name reaches the base's version; a plain call would enter this method again.
  return CSourceSeeking::GetDuration(duration);
}

STDMETHODIMP CWrapperSourcePin::GetCurrentPosition(LONGLONG* current) {
  if (!current) return E_POINTER;
  *current = position_;
  return S_OK;
}

// A new file or layout makes the whole length the play range, so start and stop of an earlier seek
// do not carry over. FillBuffer holds the same lock, so the range does not change while a sample
// is filled and stamped.
void CWrapperSourcePin::SetDuration(REFERENCE_TIME duration) {
  CAutoLock guard(&lock_);
  m_rtDuration = duration;
  m_rtStart = 0;
  m_rtStop = duration;
}

// The filter owns the offered type, and the pin fetches a copy through IWrapperStream. The block
// allocated first is not leaked, because the filter's GetMediaType frees what the structure holds
// before copying.
HRESULT CWrapperSourcePin::GetMediaType(CMediaType* mt) {
  if (!mt) return E_POINTER;
  if (!mt->AllocFormatBuffer(18)) return E_OUTOFMEMORY;
  vs::com::ComPtr<IWrapperStream> stream;
  const HRESULT asked = m_pFilter->QueryInterface(IID_IWrapperStream, stream.ReleaseAndGetVoidAddressOf());
  if (FAILED(asked)) return asked;
  return stream->GetMediaType(mt);
}

// Asks for a single buffer holding whole frames, so that no frame is split between two samples. A
// failure of the allocator is thrown, and DecideBufferSize turns it back into its code.
HRESULT CWrapperSourcePin::NegotiateBuffers(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  const WaveFormat format = WaveFormat::FromBytes(m_mt.pbFormat, m_mt.cbFormat);
  const DWORD block = format.BlockAlign();
  LONG size = static_cast<LONG>(kBufferBytes);
  // The largest multiple of the frame size within kBufferBytes: with 16384 and 12-byte frames,
  // 1365 * 12 = 16380. A frame larger than kBufferBytes would give 0, so one frame is the least. A
  // block of 0 keeps the plain size and avoids the division.
  if (block != 0) size = std::max<LONG>(static_cast<LONG>(block * (kBufferBytes / block)), static_cast<LONG>(block));
  request->cBuffers = 1;
  request->cbBuffer = size;
  if (request->cbAlign <= 0) request->cbAlign = 1;
  bytesPerSecond_ = format.AvgBytesPerSec();
  if (block != 0 && format.SamplesPerSec() != 0) {
    // Length of a full buffer in units of 100 ns. 16384 bytes of 16-bit stereo at 44100 Hz are
    // 4096 frames, which gives 928798. The cast comes first because 16384 * UNITS already exceeds
    // 32 bits.
    sampleDuration_ = static_cast<int64_t>(size) * UNITS / block / format.SamplesPerSec();
  }
  ALLOCATOR_PROPERTIES actual{};
  const HRESULT set = allocator->SetProperties(request, &actual);
  if (FAILED(set)) throw CQnVnException(set);
  // An allocator may settle on other values than asked. More buffers or a smaller one are refused;
  // a larger one is accepted.
  if (actual.cBuffers > 1 || actual.cbBuffer < size) return E_FAIL;
  return set;
}

HRESULT CWrapperSourcePin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  if (!allocator || !request) return E_POINTER;
  try {
    return NegotiateBuffers(allocator, request);
  } catch (const CQnVnException& failure) {
    return failure.Code();
  }
}

// The streaming thread keeps the filter's stream interface from here until OnThreadDestroy;
// FillBuffer and OnThreadStartPlay depend on it.
HRESULT CWrapperSourcePin::OnThreadCreate() {
  const HRESULT asked = m_pFilter->QueryInterface(IID_IWrapperStream, stream_.ReleaseAndGetVoidAddressOf());
  if (FAILED(asked)) return asked;
  return stream_->StartChain();
}

// The new segment goes downstream before any data of it, and only then is the chain restarted,
// which plays from the start of the data.
HRESULT CWrapperSourcePin::OnThreadStartPlay() {
  discontinuityPending_ = true;
  const HRESULT delivered = DeliverNewSegment(m_rtStart, m_rtStop, m_dRateSeeking);
  if (FAILED(delivered)) return delivered;
  return stream_ ? stream_->RestartChain() : E_UNEXPECTED;
}

HRESULT CWrapperSourcePin::OnThreadDestroy() {
  // The interface is empty when OnThreadCreate could not get it, so there may be no chain to stop.
  if (stream_) stream_->StopChain();
  stream_.Reset();
  return S_OK;
}

HRESULT CWrapperSourcePin::FillBuffer(IMediaSample* sample) {
  if (!sample || !stream_) return E_POINTER;
  BYTE* data = nullptr;
  if (FAILED(sample->GetPointer(&data)) || !data) return E_POINTER;
  const LONG size = sample->GetSize();
  if (size <= 0) return E_UNEXPECTED;
  // Bytes the chain does not fill are then zero and not left over from an earlier sample.
  std::memset(data, 0, static_cast<size_t>(size));
  CAutoLock guard(&lock_);
  LONG got = 0;
  const HRESULT result = stream_->ReadData(data, static_cast<DWORD>(size), &got);
  // Set on failure too; `got` starts at 0, so a read that delivers nothing yields an empty sample.
  sample->SetActualDataLength(got);
  try {
    Stamp(sample, static_cast<DWORD>(got > 0 ? got : 0), bytesPerSecond_);
  } catch (const CVsSSException&) {
    // The sample's own answers do not decide the fill.
  }
  // The chain's answer decides: S_FALSE is how a DirectShow source stream learns that the data has
  // ended.
  return result;
}

// ---- filter ----

CWrapperSource::CWrapperSource(IUnknown* outer, HRESULT* result)
    : CSource("VsSStream Wrapper Source Filter", outer, CLSID_WrapperSource, result),
      worker_(CreateListeningWorker(this)) {
  // In the DirectShow base classes a stream pin adds itself to its source filter, which also
  // deletes it, so the destructor here leaves pin_ alone.
  pin_ = new (std::nothrow) CWrapperSourcePin(result, this);
  if (!pin_ && result) *result = E_OUTOFMEMORY;
  // A missing worker is reported only if nothing failed before, so the first error is the one the
  // caller sees.
  if (result && SUCCEEDED(*result) && !worker_) *result = E_FAIL;
  // The worker stays stopped until LoadChain starts it for a chain.
  if (worker_) worker_->Stop();
}

// The chain is stopped while its worker interface is still held, and the buffer client is released
// before the chain it belongs to. worker_ goes last because DropChain still has to unregister and
// stop it.
CWrapperSource::~CWrapperSource() {
  if (chain_) StopChain();
  bufferClient_.Reset();
  DropChain();
  worker_.Reset();
}

CUnknown* CWrapperSource::CreateInstance(IUnknown* outer, HRESULT* result) {
  return new (std::nothrow) CWrapperSource(outer, result);
}

STDMETHODIMP CWrapperSource::NonDelegatingQueryInterface(REFIID riid, void** object) {
  if (riid == IID_IFileSourceFilter) return GetInterface(static_cast<IFileSourceFilter*>(this), object);
  if (riid == IID_IWrapperStream) return GetInterface(static_cast<IWrapperStream*>(this), object);
  if (riid == IID_IWrapperSource) return GetInterface(static_cast<IWrapperSource*>(this), object);
  // This and the project interface depend on the reader in the current chain, so the answer can
  // change with each Load. Without a chain both are refused.
  if (riid == IID_IWrapperRawFormat) {
    if (ReaderClass() != kRawReader) return E_NOINTERFACE;
    return GetInterface(static_cast<IWrapperRawFormat*>(this), object);
  }
  if (riid == IID_IWrapperProjectFile) {
    if (ReaderClass() != kProjectReader) return E_NOINTERFACE;
    return GetInterface(static_cast<IWrapperProjectFile*>(this), object);
  }
  if (riid == IID_IWrapperDuration && pin_) return pin_->NonDelegatingQueryInterface(riid, object);
  return CSource::NonDelegatingQueryInterface(riid, object);
}

// Looks up a chain member by category or interface id and returns it counted. The handle is empty
// when no chain is loaded or nothing matches, so callers test it before use.
template <class T>
vs::Held<T> CWrapperSource::FindInChain(const StreamId& id) {
  vs::Held<T> found;
  LONG start = 0;
  if (!chain_ || FAILED(chain_->FindMember(id.lo, id.hi, found.Out(), &start))) found.Reset();
  return found;
}

// The default id stands for no chain or no reader, and equals none of the ids compared here.
StreamId CWrapperSource::ReaderClass() {
  vs::Held<IStreamObject> reader = FindInChain<IStreamObject>(kCategoryReader);
  return reader ? StreamId::FromValue(reader->GetClassId()) : StreamId();
}

// Throws when there is no reader or no wave format, so it is called from inside GuardedResult. The
// format is copied because the pointer belongs to the reader, whose handle is released on return.
WaveFormat CWrapperSource::ReaderFormat() {
  vs::Held<IStreamNode> reader = FindInChain<IStreamNode>(kCategoryReader);
  if (!reader) throw CVsSSException(E_FAIL);
  const StreamFormat* format = reader->GetOutputFormat(nullptr);
  if (!format || !format->Wave()) throw CVsSSException(E_FAIL);
  WaveFormat copy;
  copy.Assign(*format->Wave());
  return copy;
}

// Takes the chain apart in the reverse order of LoadChain: the worker is unregistered from the
// chain's messages first, then the chain's interfaces are released, then the chain itself. Without
// a chain it merely stops the worker.
void CWrapperSource::DropChain() {
  if (chain_) {
    if (chainWorker_) chainWorker_->RemoveWorkerTarget(worker_.Get());
    chainWorker_.Reset();
    bufferClient_.Reset();
    chain_->Reset();
    chain_.Reset();
  }
  if (worker_) worker_->Stop();
}

// The type is built in a local and stored at the end, so a failed allocation leaves mediaType_ as
// it was.
void CWrapperSource::SetMediaTypeFrom(const WaveFormat& format) {
  CMediaType type;
  type.SetType(&MEDIATYPE_Audio);
  // Float formats are offered as float.
  type.SetSubtype(format.IsFloat() ? &MEDIASUBTYPE_IEEE_FLOAT : &MEDIASUBTYPE_PCM);
  type.SetFormatType(&FORMAT_WaveFormatEx);
  type.SetSampleSize(format.BlockAlign());
  if (!type.SetFormat(format.Bytes(), format.GetSize())) throw CVsSSException(E_OUTOFMEMORY);
  mediaType_ = type;
}

REFERENCE_TIME CWrapperSource::ChainDuration() {
  // Milliseconds into units of 100 ns. The cast comes before the product because 32 bits would
  // overflow after about 214 seconds.
  return chain_ ? static_cast<REFERENCE_TIME>(chain_->GetDurationMs()) * 10000 : 0;
}

// Called under the state lock and inside GuardedResult, since each failure is thrown. The old
// chain goes first, so a failed load does not bring it back.
void CWrapperSource::LoadChain(const std::string& path, const AM_MEDIA_TYPE* mt) {
  DropChain();
  IStreamManager* manager = StreamManager();
  if (!manager) throw CVsSSException(E_FAIL);
  vs::Held<IChainManager> chain;
  ThrowIfFailed(manager->CreateObject(kClassChainManager.lo, kClassChainManager.hi, chain.Out()));
  if (!chain) throw CVsSSException(E_FAIL);
  // Joins the reader for `path` to the buffer output that ReadData pulls from. The default reader
  // id leaves the choice of reader to the chain.
  ThrowIfFailed(chain->Build(readerClass_.lo, readerClass_.hi, path.c_str(), kClassBufferOut.lo, kClassBufferOut.hi,
                             nullptr));
  ThrowIfFailed(chain->QueryInterface(kClassWorker.lo, kClassWorker.hi, chainWorker_.Out()));
  // The chain becomes the member only after its worker interface was obtained, so SendChain has a
  // worker whenever chain_ is set.
  chain_.Reset(chain.Take());
  // From here the chain's messages arrive in OnWorkerMessage.
  chainWorker_->AddWorkerTarget(worker_.Get());
  ThrowIfFailed(worker_->Start(0, 0));

  const WaveFormat readerFormat = ReaderFormat();
  bufferClient_.Reset(FindInChain<IBufferOutClient>(kInterfaceBufferOutClient).Take());
  if (!bufferClient_) throw CVsSSException(E_FAIL);

  sourceFormat_ = readerFormat;
  // 16 bytes are the smallest wave format, the PCM fields without a trailing size; a shorter block
  // is ignored and the type is derived from the reader.
  if (mt && mt->pbFormat && mt->cbFormat >= 16) {
    // The given type is what is delivered: the converters follow it.
    outputFormat_ = WaveFormat::FromBytes(mt->pbFormat, mt->cbFormat);
    CMediaType given;
    ThrowIfFailed(given.Set(*mt));
    mediaType_ = given;
  } else {
    outputFormat_ = readerFormat;
    const WORD channels = readerFormat.Channels();
    // Three to five channels are widened to six, with sample rate and depth unchanged. Mono,
    // stereo and six or more channels pass as they are, and so does everything when keepChannels_
    // is not 0.
    if (keepChannels_ == 0 && channels >= 3 && channels <= 5) {
      const DWORD mask = DefaultChannelMask(6);
      const BOOL widened =
          readerFormat.IsFloat()
              ? outputFormat_.SetExtensibleFloat(readerFormat.SamplesPerSec(), readerFormat.BitsPerSample(), 6,
                                                 readerFormat.GetValidBits(), mask)
              : outputFormat_.SetExtensiblePcm(readerFormat.SamplesPerSec(), readerFormat.BitsPerSample(), 6,
                                               readerFormat.GetValidBits(), mask);
      if (!widened) throw CVsSSException(E_INVALIDARG);
    }
    SetMediaTypeFrom(outputFormat_);
  }

  // Converters of the previous file are dropped first, because ReadData uses whichever exist.
  channelExpander_.reset();
  channelReorderer_.reset();
  const WORD valid = sourceFormat_.GetValidBits();
  if (sourceFormat_.Channels() != outputFormat_.Channels()) {
    // Without an extensible part a source names no speakers: the usual layout of its count.
    const DWORD mask = sourceFormat_.FormatTag() == kWaveFormatExtensible ? sourceFormat_.ChannelMask()
                                                                          : DefaultChannelMask(sourceFormat_.Channels());
    channelExpander_ = CreateChannelExpander(valid, sourceFormat_.Channels(), 6, mask);
  }
  // The table is read at load time, so a changed setting or mode takes effect with the next Load.
  if (ReaderClass() == kAiffReader && outputFormat_.Channels() == 6 && channelAssignMode_ == 6) {
    BYTE assign[6];
    ReadAiffChannelAssign(assign);
    bool identity = true;
    int8_t target[6];
    for (int i = 0; i < 6; ++i) {
      target[i] = static_cast<int8_t>(assign[i]);
      identity = identity && assign[i] == i;
    }
    // The table 0, 1, 2, 3, 4, 5 changes nothing, so no converter is made and ReadData skips the
    // step. A table starting 1, 0 needs one.
    if (!identity) channelReorderer_ = CreateChannelReorder(valid, 6, target);
  }
  fileName_ = path;
  if (pin_) pin_->SetDuration(ChainDuration());
}

// The length is checked twice because UTF-8 may need more bytes than the wide name has units: 200
// letters of two bytes each pass the first check and fail the second.
STDMETHODIMP CWrapperSource::Load(LPCWSTR name, const AM_MEDIA_TYPE* mt) {
  if (!name) return E_POINTER;
  const std::u16string wide(name);
  if (wide.size() > kMaxName) return E_INVALIDARG;
  const std::string path = vs::kernel::Utf16ToUtf8(wide);
  // With its terminator the converted name must fit 260 bytes.
  if (path.size() + 1 > kMaxName) return E_INVALIDARG;
  CAutoLock guard(&m_cStateLock);
  return GuardedResult([&] {
    LoadChain(path, mt);
    return S_OK;
  });
}

// The name is a copy in task memory that the caller frees. With no file loaded the name is null
// and the result is still S_OK.
STDMETHODIMP CWrapperSource::GetCurFile(LPWSTR* name, AM_MEDIA_TYPE* mt) {
  if (!name) return E_POINTER;
  *name = nullptr;
  if (!fileName_.empty()) {
    const std::u16string wide = vs::kernel::Utf8ToUtf16(fileName_);
    // Two bytes for each unit and for the terminator: a name of six letters takes 14.
    const size_t bytes = 2 * (wide.size() + 1);
    auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    if (!copy) return ERROR_INVALID_NAME;
    std::memcpy(copy, wide.c_str(), bytes);
    *name = copy;
  }
  if (mt) return CopyMediaType(mt, &mediaType_);
  return S_OK;
}

STDMETHODIMP CWrapperSource::GetMediaType(AM_MEDIA_TYPE* mt) {
  if (mt) {
    // Whatever the structure holds is freed first, so the caller has to pass one that is zeroed or
    // properly filled.
    FreeMediaType(*mt);
    return CopyMediaType(mt, &mediaType_);
  }
  return S_OK;
}

HRESULT CWrapperSource::SendChain(WORD command) {
  if (!chainWorker_) return E_FAIL;
  const LONG result = chainWorker_->Send(command, 0, 0);
  // Worker answers that are not failures all become S_OK, so a positive number is not taken for a
  // status such as S_FALSE.
  return FAILED(result) ? result : S_OK;
}

STDMETHODIMP CWrapperSource::StartChain() { return SendChain(kChainRun); }

STDMETHODIMP CWrapperSource::StopChain() { return SendChain(kChainStop); }

STDMETHODIMP CWrapperSource::RestartChain() {
  // A stop puts the reader back at the start of its data; the run starts it from there.
  const HRESULT stopped = SendChain(kChainStop);
  if (FAILED(stopped)) return stopped;
  return SendChain(kChainRun);
}

// `size` counts bytes of output. The converters work on what was really read, so `bytes` is right
// for a short last read as well.
STDMETHODIMP CWrapperSource::ReadData(BYTE* buffer, DWORD size, LONG* bytes) {
  if (!bufferClient_) return E_FAIL;
  DWORD count = 0;
  HRESULT result;
  if (channelExpander_) {
    // The expander works out how much input fills the output: 16380 bytes of six 16-bit channels
    // are 1365 frames, which need 10920 bytes from a four-channel source.
    channelExpander_->Prepare(size);
    DWORD got = 0;
    result = bufferClient_->ReadData(channelExpander_->GetBuffer(), channelExpander_->GetInputSize(), &got);
    count = channelExpander_->Expand(buffer, got);
  } else {
    result = bufferClient_->ReadData(buffer, size, &count);
  }
  // Works in place and after the widening, since its table covers six channels.
  if (channelReorderer_) count = channelReorderer_->Convert(buffer, count);
  if (bytes) *bytes = static_cast<LONG>(count);
  return result == VLS_S_BUFFER_END ? S_FALSE : result;
}

// Without a chain the call succeeds and leaves both values untouched, so callers set them
// beforehand.
STDMETHODIMP CWrapperSource::GetReaderClass(DWORD* low, DWORD* high) {
  if (!chain_) return 0;
  const StreamId id = ReaderClass();
  if (low) *low = id.lo;
  if (high) *high = id.hi;
  return S_OK;
}

STDMETHODIMP CWrapperSource::GetFileInfo(IStreamObject** settings) {
  if (!chain_) return 0;
  vs::Held<IFileInfo> info = FindInChain<IFileInfo>(kInterfaceFileInfo);
  // S_FALSE tells a file without such information apart from a failure.
  if (!info) return S_FALSE;
  return info->CreateWriterSettings(settings);
}

STDMETHODIMP CWrapperSource::GetDefaultParams(IStreamObject** params) {
  if (!chain_ || !params) return E_INVALIDARG;
  vs::Held<IStreamObject> reader = FindInChain<IStreamObject>(kCategoryReader);
  if (!reader) return E_FAIL;
  // The query hands out a counted reference that the caller releases.
  return reader->QueryInterface(kDefaultParams.lo, kDefaultParams.hi, reinterpret_cast<void**>(params));
}

// Shared by the three text queries below. GetAttribute may change the size it is given, so it gets
// a local copy, and the caller does not learn the length used. Without a chain the buffer stays as
// it was.
HRESULT CWrapperSource::AttributeText(const char* key, char* buffer, LONG size) {
  if (!chain_) return 0;
  vs::Held<IStreamAttributes> attributes = FindInChain<IStreamAttributes>(kInterfaceAttributes);
  if (!attributes) return E_FAIL;
  LONG room = size;
  return attributes->GetAttribute(key, kAttributeText, buffer, &room);
}

STDMETHODIMP CWrapperSource::GetFormatType(char* buffer, LONG size) {
  return AttributeText(attribute_keys::kFormatType, buffer, size);
}

STDMETHODIMP CWrapperSource::GetFormatName(char* buffer, LONG size) {
  return AttributeText(attribute_keys::kFormatName, buffer, size);
}

STDMETHODIMP CWrapperSource::GetFileTypeName(char* buffer, LONG size) {
  return AttributeText(attribute_keys::kFileTypeName, buffer, size);
}

// Takes effect with the next Load. An unknown id is not an error: it becomes the default id, which
// leaves the choice to the chain.
STDMETHODIMP CWrapperSource::SetReaderClass(DWORD low, DWORD high) {
  const StreamId id(low, high);
  readerClass_ = IsKnownReader(id) ? id : StreamId();
  return S_OK;
}

STDMETHODIMP CWrapperSource::GetBitsPerSample(WORD* bits) {
  if (!chain_) return 0;
  vs::Held<IStreamAttributes> attributes = FindInChain<IStreamAttributes>(kInterfaceAttributes);
  if (!attributes) return E_FAIL;
  LONG value = 0;
  LONG size = sizeof(value);
  const HRESULT got = attributes->GetAttribute(attribute_keys::kBitPerSample, kAttributeInt, &value, &size);
  // The value is written only after a successful query, so on failure the caller keeps what it
  // had.
  if (SUCCEEDED(got) && bits) *bits = static_cast<WORD>(value);
  return got;
}

// The reader's format before any widening, so a four-channel file reports four channels even when
// six are delivered.
STDMETHODIMP CWrapperSource::GetSourceFormat(WaveFormat* format) {
  if (format) format->Assign(sourceFormat_);
  return S_OK;
}

// Brings the offered type, the duration and the pin's own type in line with a reader whose layout
// has changed, since another rate or channel count also changes the playing time. It throws, so
// callers wrap it in GuardedResult.
void CWrapperSource::TakeChangedFormat() {
  SetMediaTypeFrom(ReaderFormat());
  if (pin_) {
    pin_->SetDuration(ChainDuration());
    const CMediaType type(mediaType_);
    ThrowIfFailed(pin_->SetMediaType(&type));
  }
}

STDMETHODIMP CWrapperSource::SetRawConfig(IStreamObject* settings) {
  if (!chain_ || !settings) return 0;
  vs::Held<IRawWriterSettings> config = FindInChain<IRawWriterSettings>(kInterfaceRawWriterSettings);
  if (!config) return E_FAIL;
  const HRESULT applied = config->ApplyWriterSettings(settings);
  // Any answer but S_OK, S_FALSE included, goes back to the caller, and the offered type stays as
  // it is.
  if (applied != S_OK) return applied;
  return GuardedResult([&] {
    TakeChangedFormat();
    return S_OK;
  });
}

STDMETHODIMP CWrapperSource::GetKeepChannels(LONG* keep) {
  if (!keep) return E_POINTER;
  *keep = keepChannels_;
  return S_OK;
}

// Read while a file is loaded, so it has to be set before Load. 0 allows the widening; any other
// value keeps the channels.
STDMETHODIMP CWrapperSource::SetKeepChannels(LONG keep) {
  keepChannels_ = keep;
  return S_OK;
}

STDMETHODIMP CWrapperSource::GetChannelAssignMode(LONG* mode) {
  if (!mode) return E_POINTER;
  *mode = channelAssignMode_;
  return S_OK;
}

// Any value is stored, but only 6 switches the AIFF reordering on, from the next Load.
STDMETHODIMP CWrapperSource::SetChannelAssignMode(LONG mode) {
  channelAssignMode_ = mode;
  return S_OK;
}

STDMETHODIMP CWrapperSource::ApplyRawFormat(DWORD low, DWORD high, LONG* result) {
  if (!chain_) return E_FAIL;
  if (!result) return E_INVALIDARG;
  vs::Held<IRawFormatDialog> dialog = FindInChain<IRawFormatDialog>(kInterfaceRawFormatDialog);
  if (!dialog) return E_FAIL;
  // The window handle arrives in two 32-bit halves: high 1 and low 0x10 give 0x100000010.
  const auto parent = reinterpret_cast<HWND>(static_cast<uintptr_t>(high) << 32 | low);
  *result = dialog->ShowFormatDialog(parent);
  // Only an answer of 1 makes the filter take the reader's format again. 2 becomes S_FALSE and
  // anything else E_FAIL, both with the type unchanged.
  if (*result == 1) {
    return GuardedResult([&] {
      TakeChangedFormat();
      return S_OK;
    });
  }
  return *result == 2 ? S_FALSE : E_FAIL;
}

// 0 is also the answer without a chain or attributes, and `type` is then untouched, so callers
// give it a start value.
STDMETHODIMP CWrapperSource::GetProjectFileType(LONG* type) {
  if (!chain_ || !type) return 0;
  vs::Held<IStreamAttributes> attributes = FindInChain<IStreamAttributes>(kInterfaceAttributes);
  if (!attributes) return 0;
  LONG size = sizeof(LONG);
  return attributes->GetAttribute("VLS_FileType", kAttributeInt, type, &size);
}

// A failure inside the chain reaches the graph as EC_ERRORABORT with the chain's code, and the
// chain is then stopped. Other messages are ignored.
LONG CWrapperSource::OnWorkerMessage(DWORD code, LONG value, LONG) {
  if (code == kWorkerLinkedFailure) {
    NotifyEvent(EC_ERRORABORT, value, 0);
    StopChain();
  }
  return 0;
}
