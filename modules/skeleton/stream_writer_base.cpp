/*
 * Writes a stream of audio packets to a file from a worker thread. Deliver, on the producer's
 * side, puts the bytes into pipe_; the worker's idle message takes them out block by block, remaps
 * and converts them where needed, and writes them. SetState drives both sides: running sends the
 * worker an open message, stopping sends a close that first drains a stream that has ended, and
 * aborting drops what is left. ended_ marks that the producer is done, finished_ that the worker
 * is, and the pipe's stop code carries a worker failure back to Deliver.
 */
#include "modules/skeleton/stream_writer_base.h"

#include <algorithm>
#include <cstring>

#include "common/stream/results.h"
#include "common/wave/stream_position.h"
#include "modules/skeleton/module_state.h"

namespace {

constexpr char kSetDstFormat[] = "SetDstFormat";

using ExecutionStateFunction = DWORD (*)(DWORD);
constexpr DWORD kContinuousSystemRequired = 0x80000001u;

}  // namespace

StreamWriterBase::StreamWriterBase(WriterSettingsPage* page) : page_(page) {
  // The base receives the addresses of chooser_ and highResolution_, which are members here; the
  // destructor therefore clears its format source before they go.
  base_ = CreateBaseStream(this, kPinInput, &chooser_, &highResolution_);
  worker_ = CreateWorker(this);
  ThrowIfFailed(formatBlock_.AssignWave(WaveFormat()));
  if (!page_) throw CVsSSException(E_OUTOFMEMORY);
}

StreamWriterBase::~StreamWriterBase() {
  // The pipe is released before the worker is stopped, since a worker waiting in a pipe read could
  // not end.
  pipe_.Abort(RingPipe::kStopDestroying);
  if (worker_) worker_->Stop();
  if (base_) base_->SetFormatSource(nullptr);
}

IStreamObject* StreamWriterBase::FindInterface(const StreamId& id) {
  if (id == ClassId() || id == kCategoryWriter || id == kCategoryRenderer || id == kInterfaceStream) {
    return static_cast<IStreamWriter*>(this);
  }
  if (id == kInterfaceAttributes) return static_cast<IStreamAttributes*>(this);
  if (id == kInterfaceControl) return static_cast<IStreamControl*>(this);
  if (id == kInterfaceSettingsPage) {
    // The settings page learns the format of the present connection each time it is asked for,
    // before it is handed out. Without a connection it keeps what it had.
    if (StreamRef<IStreamPin> pin = StreamRef<IStreamPin>(base_->GetInputPin(0))) {
      const StreamFormat* connection = pin->GetOutputFormat(static_cast<IStreamWriter*>(this));
      if (connection && connection->Wave()) page_->SetSourceFormat(*connection->Wave());
    }
    return static_cast<IWriterSettingsPage*>(page_.Get());
  }
  return nullptr;
}

HRESULT StreamWriterBase::SetOwner(IStreamObject* owner) {
  return SetWorkerOwner(*base_.Get(), *worker_.Get(), owner);
}

// The file object is created once and reused by later calls. Just the name is set here; OpenFile
// opens it when the writer starts to run.
HRESULT StreamWriterBase::AttachFile(const char* path) {
  if (!file_) {
    HRESULT created = E_FAIL;
    file_ = CreateStream<IStreamFile>(FileClass(), &created);
    if (!file_) return FAILED(created) ? created : E_FAIL;
  }
  try {
    file_->SetFileName(path);
  } catch (const CVsSSException& failure) {
    return failure.Code();
  }
  return S_OK;
}

// Clears the name but keeps the file object for the next AttachFile.
HRESULT StreamWriterBase::DetachFile() {
  if (!file_) return E_FAIL;
  try {
    file_->SetFileName(nullptr);
  } catch (const CVsSSException& failure) {
    return failure.Code();
  }
  return S_OK;
}

// The writer has no length of its own, so the question goes upstream through its input pin; the
// two methods below do the same for the position. StreamRef takes over the reference that
// GetInputPin returns.
HRESULT StreamWriterBase::GetDuration(IStreamPin*, StreamPosition* duration) {
  StreamRef<IStreamPin> pin(base_->GetInputPin(0));
  return pin ? pin->GetDuration(static_cast<IStreamWriter*>(this), duration) : E_FAIL;
}

HRESULT StreamWriterBase::GetPosition(IStreamPin*, StreamPosition* position) {
  StreamRef<IStreamPin> pin(base_->GetInputPin(0));
  return pin ? pin->GetPosition(static_cast<IStreamWriter*>(this), position) : E_FAIL;
}

HRESULT StreamWriterBase::SetPosition(IStreamPin*, StreamPosition* position) {
  StreamRef<IStreamPin> pin(base_->GetInputPin(0));
  return pin ? pin->SetPosition(static_cast<IStreamWriter*>(this), position) : E_FAIL;
}

// Unlike the overload with a pin, this one reports how much has been written, not where the source
// stands.
HRESULT StreamWriterBase::GetPosition(StreamPosition* position) {
  const StreamPosition written = MakeStreamPosition(kUnitMilliseconds, millisecondsWritten_);
  return ConvertStreamPosition(position, &written, formatBlock_.Get());
}

// Runs on the producer's side and can wait in the pipe's Write. An empty packet is accepted, which
// lets the end of the stream arrive without data.
HRESULT StreamWriterBase::Deliver(IStreamPin*, IAudioPacket* packet) {
  if (!packet) return E_POINTER;
  StreamPosition length = MakeStreamPosition(kUnitBytes);
  packet->GetLength(&length);
  // After the end of the stream nobody reads the pipe: a producer that seeked after delivering the
  // end would wait on it for ever, and the stop, which reaches it before it lets the pipe go, with it.
  if (ended_) return S_OK;
  const DWORD bytes = static_cast<DWORD>(std::max<int64_t>(length.value, 0));
  const DWORD taken = bytes ? pipe_.Write(packet->GetData(), bytes) : 0;
  // The worker stopped on a failure (a full disk): the stream hears it instead of waiting.
  if (taken < bytes && pipe_.GetStopCode() < 0) return pipe_.GetStopCode();
  const bool end = packet->IsEndOfStream() != 0;
  if (end) {
    // ended_ makes later packets return at once and tells the stop to drain; the pipe's own mark
    // lets ReadBlock recognise the end once the remaining bytes are read.
    ended_ = true;
    pipe_.SetEndOfData(1);
  }
  // A packet with data of which nothing went in is reported as not taken. The end packet is
  // exempt, because its mark is already set.
  return !end && bytes && taken == 0 ? VLS_E_NOT_TAKEN : S_OK;
}

// Searches backwards, so of several acceptable entries the one listed last wins. For 16-bit PCM,
// 32-bit float and 24-bit PCM the result is index 2 with highResolution_ set and index 0 without
// it. A null list or no match gives -1.
LONG StreamWriterBase::ChooseFormat(const StreamFormat* formats, LONG count) const {
  for (LONG i = count - 1; formats && i >= 0; --i) {
    const StreamFormat& entry = formats[i];
    const WaveFormat* wave = entry.Wave();
    if (entry.version != 1 || entry.revision != 1 || !wave || !wave->IsPcmOrFloat()) continue;
    // Protected content may be played, never written to a file.
    if (entry.flags & kStreamFormatProtected) continue;
    const WORD valid = wave->GetValidBits();
    bool takes;
    // Float counts by its sample size, PCM by its valid bits: 20 valid bits in a larger container
    // are accepted.
    if (highResolution_) {
      takes = wave->IsFloat() ? wave->BitsPerSample() == 32 : (valid == 8 || valid == 16 || valid == 20 || valid == 24);
    } else {
      takes = !wave->IsFloat() && (valid == 8 || valid == 16);
    }
    // The concrete writer has the last word; if it refuses an entry, the search goes on with the
    // one before it.
    if (takes && AcceptsInput(*wave)) return i;
  }
  return -1;
}

// *count goes in as the number of formats and comes out as the chosen index, or -1 together with
// E_FAIL.
HRESULT StreamWriterBase::FormatChooser::FindFormat(const StreamFormat* formats, LONG* count) {
  if (!count) return E_POINTER;
  *count = writer_.ChooseFormat(formats, *count);
  return *count >= 0 ? S_OK : E_FAIL;
}

StreamRef<WriterSettingsContainer> StreamWriterBase::Settings() {
  WriterSettingsContainer* container = page_->Container();
  if (!container) return {};
  // StreamRef takes over a reference instead of adding one, so it is counted here; otherwise its
  // release would use up the page's own.
  container->AddRef();
  return StreamRef<WriterSettingsContainer>(container);
}

// Copies the connection's present format into formatBlock_, which InputWave reads. It returns
// false without a connection or format. ChooseFormat already passes over protected formats, but
// the connection may carry one all the same, and it is refused here by exception.
bool StreamWriterBase::TakeConnectionFormat() {
  StreamRef<IStreamPin> pin(base_->GetInputPin(0));
  if (!pin) return false;
  const StreamFormat* connection = pin->GetOutputFormat(static_cast<IStreamWriter*>(this));
  if (!connection || !connection->Wave()) return false;
  if (connection->flags & kStreamFormatProtected) throw CVsSSException(VLS_E_PROTECTED_FORMAT);
  WaveFormat copy;
  copy.Assign(*connection->Wave());
  // In place: the base stream may hold the block as its own format.
  StreamFormat* block = formatBlock_.Get();
  if (block && block->format && block->size >= WaveFormat::kSize) {
    std::memcpy(block->format, copy.Bytes(), WaveFormat::kSize);
  } else {
    ThrowIfFailed(formatBlock_.AssignWave(copy));
  }
  return true;
}

// Goes from the input pin to its partner and on to the node that owns it, and asks that node for
// another format through its attributes. After success the caller has to read the connection's
// format again, since formatBlock_ isn't touched here.
HRESULT StreamWriterBase::RequestFormat(const WaveFormat& format) {
  StreamRef<IStreamPin> pin(base_->GetInputPin(0));
  if (!pin) return E_FAIL;
  StreamRef<IStreamPin> partner(pin->GetPartner());
  if (!partner) return E_FAIL;
  StreamRef<IStreamNode> owner(partner->GetPinOwner());
  StreamRef<IStreamAttributes> attributes = QueryStream<IStreamAttributes>(owner.Get(), kInterfaceAttributes);
  if (!attributes) return E_NOINTERFACE;
  return attributes->SetAttribute(kSetDstFormat, kAttributeBytes, format.Bytes(), static_cast<LONG>(format.GetSize()));
}

namespace {
// Whole frames for blocks of other lengths than the tenth of a second.
int64_t BlockBytes(const WaveFormat& format, DWORD blockMs) {
  if (blockMs == 100) return static_cast<int64_t>(format.BlockAlign()) * format.SamplesPerSec() / 10;
  // The frames are rounded down before the multiplication: 30 ms at 11025 Hz are 330 frames, so
  // with a block align of 4 the block has 1320 bytes.
  return static_cast<int64_t>(format.BlockAlign()) * (static_cast<int64_t>(format.SamplesPerSec()) * blockMs / 1000);
}
}  // namespace

// The input packet receives what comes out of the pipe. A second one is made only if the channels
// are remapped, and it spans the same time in the file's format, so both hold matching numbers of
// frames.
HRESULT StreamWriterBase::CreatePackets(const WaveFormat& input, const WaveFormat* remapped, DWORD blockMs) {
  HRESULT created = E_FAIL;
  packet_ = CreateStream<IAudioPacket>(kClassAudioPacket, &created);
  if (!packet_) return FAILED(created) ? created : E_FAIL;
  const StreamPosition size = MakeStreamPosition(kUnitBytes, BlockBytes(input, blockMs));
  StreamFormatBlock block;
  ThrowIfFailed(block.AssignWave(input));
  ThrowIfFailed(packet_->SetFormat(block.Get(), &size));
  if (remapped) {
    remapped_ = CreateStream<IAudioPacket>(kClassAudioPacket, &created);
    if (!remapped_) return FAILED(created) ? created : E_FAIL;
    StreamFormatBlock target;
    ThrowIfFailed(target.AssignWave(*remapped));
    const StreamPosition targetSize = MakeStreamPosition(kUnitBytes, BlockBytes(*remapped, blockMs));
    ThrowIfFailed(remapped_->SetFormat(target.Get(), &targetSize));
  }
  return S_OK;
}

void StreamWriterBase::ReleasePackets() {
  packet_.Reset();
  remapped_.Reset();
}

// Called as the last step of opening: the idle message writes nothing until open_ is set.
void StreamWriterBase::MarkOpen() {
  open_ = 1;
  finished_ = false;
  // The function is optional and is called on the worker thread, where OpenFile runs. It asks
  // Windows to keep the system awake while the file is being written.
  if (FARPROC function = ModuleState().setThreadExecutionState) {
    reinterpret_cast<ExecutionStateFunction>(reinterpret_cast<void*>(function))(kContinuousSystemRequired);
  }
}

// Returns false if the input can stay as it is; otherwise *wanted is what to ask the source for.
// With stereo input of 24 bits at 48000 Hz and a 16-bit stereo file at 44100 Hz, it asks for
// 16-bit PCM at 44100 Hz.
bool StreamWriterBase::WantedFormat(const WaveFormat& input, const WaveFormat& file, WaveFormat* wanted) const {
  if (input.Channels() <= 2 && file.Channels() <= 2) {
    if (file.GetValidBits() == input.GetValidBits() && file.Channels() == input.Channels() &&
        file.SamplesPerSec() == input.SamplesPerSec()) {
      return false;
    }
    WaveFormat plain;
    // 32 valid bits are requested as float, other depths as PCM.
    if (file.GetValidBits() == 32) {
      plain.SetFloat32(file.SamplesPerSec(), file.Channels());
    } else {
      plain.SetPcm(file.SamplesPerSec(), file.GetValidBits(), file.Channels());
    }
    *wanted = plain;
    return true;
  }
  // With more than two channels on either side, just rate and depth are requested. The input keeps
  // its own channels, and fitting them to the file is left to PrepareRemap.
  if (file.GetValidBits() == input.BitsPerSample() && file.SamplesPerSec() == input.SamplesPerSec()) return false;
  *wanted = input;
  wanted->ChangeWithKind(file.SamplesPerSec(), file.GetValidBits(), 0);
  return true;
}

// Runs on the worker in answer to kWriterOpen. The source's format has to be settled before the
// remap, the header and the packets, since they are built from it. Once the file has been opened,
// each failure goes through CloseFile.
LONG StreamWriterBase::OpenFile() {
  millisecondsWritten_ = 0;
  bytesWritten_ = 0;
  if (!file_) return E_FAIL;
  // A rate or channel count of zero would give blocks of no length and divisions by zero later.
  if (!TakeConnectionFormat() || InputWave()->SamplesPerSec() == 0 || InputWave()->Channels() == 0) {
    CloseFile();
    return E_FAIL;
  }
  StreamRef<WriterSettingsContainer> settings = Settings();
  if (!settings) return E_FAIL;
  fileFormat_ = settings->Format();
  settings.Reset();
  try {
    if (!file_->IsOpen()) {
      file_->Open(kStreamFileCreate);
    } else {
      file_->Seek(0, 0);
    }
    remap_.reset();
    WaveFormat wanted;
    if (WantedFormat(*InputWave(), fileFormat_, &wanted)) {
      const HRESULT requested = RequestFormat(wanted);
      if (FAILED(requested)) {
        CloseFile();
        return requested;
      }
      // The source may have changed the connection's format in answer to the request, so it is
      // read again before anything is built on it.
      TakeConnectionFormat();
    }
    const WaveFormat input = *InputWave();
    // The remap compares what really arrives with the file's format, and the header goes out
    // before the first block of sound.
    HRESULT result = PrepareRemap(input, fileFormat_);
    if (SUCCEEDED(result)) result = WriteHeader();
    if (SUCCEEDED(result)) result = CreatePackets(input, remap_ ? &fileFormat_ : nullptr);
    if (FAILED(result)) {
      CloseFile();
      return result;
    }
  } catch (const CVsSSException& failure) {
    CloseFile();
    return failure.Code();
  }
  MarkOpen();
  return S_OK;
}

// Takes one block from the pipe and returns the packet to write, which is the remapped one if the
// channels are rearranged. *bytes and *frames describe that packet, not the bytes read. The packet
// stays owned by this object and is filled anew by the next call.
void StreamWriterBase::ReadBlock(IAudioPacket** out, DWORD* bytes, DWORD* frames) {
  IAudioPacket* packet = packet_.Get();
  StreamPosition capacity = MakeStreamPosition(kUnitBytes);
  packet->GetCapacity(&capacity);
  const DWORD read = pipe_.Read(packet->GetData(), static_cast<DWORD>(capacity.value));
  const StreamPosition length = MakeStreamPosition(kUnitBytes, read);
  packet->SetLength(&length);
  packet->SetEndOfStream(0);
  if (remap_ && remapped_) {
    StreamPosition inFrames = MakeStreamPosition(kUnitFrames);
    packet->GetLength(&inFrames);
    remap_->Convert(packet->GetData(), static_cast<DWORD>(inFrames.value), remapped_->GetData());
    // Set in frames, because remapping keeps their number but changes their size in bytes.
    remapped_->SetLength(&inFrames);
    packet = remapped_.Get();
  }
  // The last bytes go out as an ordinary block; the end is marked on the empty read that follows,
  // so no sound is lost with it.
  if (read == 0 && pipe_.IsEnded()) packet->SetEndOfStream(1);
  if (const WaveFormat* input = InputWave(); input && input->SamplesPerSec() && input->BlockAlign()) {
    // Counts input bytes, before any remapping: 17,640 bytes of 16-bit stereo at 44100 Hz are 100
    // ms. The 64-bit product keeps the multiplication by 1000 from overflowing.
    millisecondsWritten_ += static_cast<DWORD>(static_cast<uint64_t>(read) * 1000 / input->SamplesPerSec() /
                                               input->BlockAlign());
  }
  StreamPosition lengthBytes = MakeStreamPosition(kUnitBytes);
  StreamPosition lengthFrames = MakeStreamPosition(kUnitFrames);
  packet->GetLength(&lengthBytes);
  packet->GetLength(&lengthFrames);
  *out = packet;
  *bytes = static_cast<DWORD>(lengthBytes.value);
  *frames = static_cast<DWORD>(lengthFrames.value);
}

LONG StreamWriterBase::StopAtLimit() {
  // Without idle messages the worker writes no further blocks, and finished_ ends the loop in
  // Drain; FinishBlock does the same at the regular end.
  worker_->SetIdlePeriod(kWorkerNoIdle);
  finished_ = true;
  return VLS_E_FILE_SIZE_LIMIT;
}

LONG StreamWriterBase::FinishBlock(IAudioPacket* packet) {
  if (packet->IsEndOfStream()) {
    worker_->SetIdlePeriod(kWorkerNoIdle);
    finished_ = true;
    return VLS_S_END_OF_STREAM;
  }
  return 0;
}

// One step of the worker: read, check the size limit, convert, write. Both the idle message and
// Drain go through here.
LONG StreamWriterBase::WriteBlock() {
  IAudioPacket* packet = nullptr;
  DWORD bytes = 0;
  DWORD frames = 0;
  ReadBlock(&packet, &bytes, &frames);
  // Summed in 64 bits so that it can't wrap below the limit. A block that would cross the limit is
  // not written at all, not even in part.
  if (static_cast<uint64_t>(bytesWritten_) + bytes > maxSoundBytes_) return StopAtLimit();
  const WaveFormat* format = packet->GetFormat() ? packet->GetFormat()->Wave() : nullptr;
  // The hook gets a count of samples, not frames: 4410 stereo frames are 8820. It works on the
  // packet's own data, which is then written.
  if (format && bytes) ConvertBlock(packet->GetData(), format->Channels() * frames);
  return WriteOut(packet, packet->GetData(), bytes, frames);
}

LONG StreamWriterBase::WriteOut(IAudioPacket* packet, const void* data, DWORD bytes, DWORD frames) {
  // A short write counts as a failure. The exception ends in Fail, which releases the pipe, and
  // Deliver then returns the code to the producer. The counters below move only after a complete
  // write.
  if (bytes && file_->Write(data, bytes) != static_cast<LONG>(bytes)) throw CVsSSException(E_FAIL);
  bytesWritten_ += bytes;
  framesWritten_ += frames;
  return FinishBlock(packet);
}

// Serves the regular end, the abort and failed openings alike, so it copes with a file that isn't
// open. The first error is the one returned, and closing is still tried after the header could not
// be patched.
LONG StreamWriterBase::CloseFile() {
  StreamRef<WriterSettingsContainer> settings = Settings();
  LONG result = S_OK;
  if (file_ && file_->IsOpen()) {
    try {
      // The header is completed while the file is still open and before framesWritten_ is cleared
      // below.
      if (FAILED(PatchHeader())) result = E_FAIL;
    } catch (const CVsSSException& failure) {
      result = failure.Code();
    }
  }
  open_ = 0;
  try {
    if (file_ && file_->IsOpen()) file_->Close();
  } catch (const CVsSSException& failure) {
    if (SUCCEEDED(result)) result = failure.Code();
  }
  // The written time is not cleared here but at the next opening, so GetPosition still answers
  // after the file is closed.
  framesWritten_ = 0;
  ReleasePackets();
  remap_.reset();
  return result;
}

LONG StreamWriterBase::Drain() {
  // Bounded by what is in the pipe: its end mark is set, so each read returns at once.
  while (open_ && !finished_ && pipe_.GetStopCode() == 0) {
    const LONG written = WriteBlock();
    // A positive code is the regular end of the stream and counts as success; a negative one goes
    // back to the close message.
    if (written != 0) return written < 0 ? written : 0;
  }
  return 0;
}

LONG StreamWriterBase::Fail(LONG code) {
  // Keeps the idle message from running into the same failure again and again.
  worker_->SetIdlePeriod(kWorkerNoIdle);
  // Nobody reads the pipe any more: a producer waiting on it, or coming later, is let go with the
  // failure.
  pipe_.Abort(code);
  return code;
}

// Runs on the worker thread. Both exception types caught here are turned into a return code by
// Fail, which also lets a waiting producer go.
LONG StreamWriterBase::OnWorkerMessage(DWORD code, LONG, LONG) {
  try {
    switch (code) {
      case kWorkerIdle: {
        if (!open_) return 0;
        std::lock_guard<std::recursive_mutex> hold(lock_);
        if (base_->GetInputPinCount() < 1) return 0;
        return WriteBlock();
      }
      case kWriterOpen:
        return OpenFile();
      case kWriterClose:
      case kWriterAbortClose: {
        std::lock_guard<std::recursive_mutex> hold(lock_);
        LONG drained = 0;
        // Drained only on a regular close after the producer delivered the end. Without the end
        // mark a read could wait for data that doesn't come.
        if (code == kWriterClose && ended_) drained = Drain();
        // Set before CloseFile, so the flag is already right while the header is patched.
        aborting_ = code == kWriterAbortClose;
        const LONG closed = CloseFile();
        // A failed drain outranks the result of closing, because it means that sound is missing
        // from the file.
        return FAILED(drained) ? drained : closed;
      }
      default:
        return 0;
    }
  } catch (const CVsSSException& failure) {
    return Fail(failure.Code());
  } catch (const std::bad_alloc&) {
    return Fail(E_OUTOFMEMORY);
  }
}

// Opening and closing are done by messages to the worker whose results come back through Send.
// Before an abort the pipe is released first, so that a worker waiting in a read can take the
// message. Asking for the present state does nothing.
HRESULT StreamWriterBase::SetState(IStreamPin* pin, LONG state) {
  if (base_->GetState(pin) == state) return S_OK;
  switch (state) {
    case kStreamClose:
      pipe_.Abort(RingPipe::kStopAborted);
      if (worker_->IsRunning()) worker_->Send(static_cast<WORD>(kWriterAbortClose), 0, 0);
      worker_->Stop();
      return base_->SetState(pin, kStreamClose);
    case kStreamRun: {
      pipe_.Resize(-1);
      ended_ = false;
      finished_ = false;
      // Has to come before the renegotiation, because ChooseFormat reads highResolution_ while the
      // pins settle their format. A file deeper than 16 bits needs it; otherwise just 8-bit and
      // 16-bit PCM would be accepted.
      if (StreamRef<WriterSettingsContainer> settings = Settings()) {
        if (settings->Format().BitsPerSample() > 16) highResolution_ = true;
      }
      if (StreamRef<IStreamPin> input = StreamRef<IStreamPin>(base_->GetInputPin(0))) {
        input->Renegotiate(static_cast<IStreamWriter*>(this));
      }
      worker_->SetIdlePeriod(0);
      worker_->Start(0, 0);
      const LONG opened = worker_->Send(static_cast<WORD>(kWriterOpen), 0, 0);
      // A failed opening returns here, before the base is set to running.
      if (opened < 0) return opened;
      return base_->SetState(pin, kStreamRun);
    }
    case kStreamStop: {
      // After the stream's end everything it delivered is written out first; a stop in the middle
      // of the stream lets go of a producer blocked on the full pipe at once.
      if (!ended_) pipe_.Abort(RingPipe::kStopAborted);
      base_->SetState(pin, kStreamStop);
      const LONG closed = worker_->Send(static_cast<WORD>(kWriterClose), 0, 0);
      // The pipe is released again after the close, for the case where the stream had ended and it
      // was left usable for draining.
      pipe_.Abort(RingPipe::kStopAborted);
      worker_->Stop();
      if (closed < 0) return closed;
      return base_->SetState(pin, kStreamStop);
    }
    // Unlike a stop, this drops what is still in the pipe even if the stream has ended, since the
    // abort message closes without draining.
    case kStateAbort: {
      pipe_.Abort(RingPipe::kStopAborted);
      base_->SetState(pin, kStreamStop);
      LONG closed = 0;
      if (worker_->IsRunning()) closed = worker_->Send(static_cast<WORD>(kWriterAbortClose), 0, 0);
      worker_->Stop();
      return closed;
    }
    default:
      // Other states, pausing among them, are passed to the base and touch neither worker nor
      // file.
      return base_->SetState(pin, state);
  }
}

// Like Stop, Pause and Abort below, this passes a failure on and replaces any success code by the
// one that names the new state.
HRESULT StreamWriterBase::Run() {
  const HRESULT result = SetState(nullptr, kStreamRun);
  return FAILED(result) ? result : VLS_S_RUNNING;
}

HRESULT StreamWriterBase::Stop() {
  const HRESULT result = SetState(nullptr, kStreamStop);
  return FAILED(result) ? result : VLS_S_STOPPED;
}

HRESULT StreamWriterBase::Pause() {
  const HRESULT result = SetState(nullptr, kStatePause);
  return FAILED(result) ? result : VLS_S_PAUSED;
}

// The outcome of closing is not passed on: the caller gets S_OK in any case.
HRESULT StreamWriterBase::Shutdown() {
  SetState(nullptr, kStreamClose);
  return S_OK;
}

HRESULT StreamWriterBase::Abort() {
  const HRESULT result = SetState(nullptr, kStateAbort);
  return FAILED(result) ? result : VLS_S_STOPPED;
}
