// The asynchronous reader: Open, Start, Stop and Close are queued to the reader's own thread,
// which reports them through OnStatus and delivers the decoded audio through OnSample, either
// following the wall clock or, with the user's clock, as far as DeliverTime allows.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <deque>
#include <optional>
#include <thread>

#include "com/com_ptr.h"
#include "media/wmformat/wm_audio_decoder.h"
#include "media/wmformat/wm_header_info.h"

namespace vs::media {
namespace {

// Times in the reader are counted in units of 100 ns, so a second has ten million.
constexpr QWORD kUnitsPerSecond = 10000000;

// The frames a decoder of its own delivers from the start of the file to its end.
uint64_t DecodedFrames(const std::string& path) {
  // Decodes the whole file once, which takes time in proportion to its length. The separate
  // decoder leaves the reading position of the one used for playing alone. A file that can't be
  // opened or has no formats gives 0.
  std::unique_ptr<WmAudioDecoder> decoder;
  if (FAILED(WmAudioDecoder::Open(path, &decoder)) || !decoder || decoder->Formats().empty()) return 0;
  decoder->SelectFormat(0);
  const WmOutputFormat& format = decoder->Formats().front();
  const size_t align = static_cast<size_t>(format.channels) * (format.bits / 8u);
  if (align == 0) return 0;
  // A whole number of frames: 4 x 16384 = 65536 bytes for 16-bit stereo.
  std::vector<BYTE> scratch(align * 16384);
  uint64_t bytes = 0;
  for (size_t got; (got = decoder->Read(scratch.data(), scratch.size())) > 0;) bytes += got;
  return bytes / align;
}

// Describes a decoder format as a WAVEFORMATEX, or as the 40-byte extensible form. At 44100 Hz in
// 16-bit stereo the block alignment is 4 and the byte rate 176400.
std::vector<BYTE> WaveFormatOf(const WmOutputFormat& f) {
  std::vector<BYTE> w(f.extensible ? 40 : 18, 0);
  auto put = [&](size_t at, DWORD v, int bytes) {
    // Writes the low byte first: 44100, which is 0xAC44, becomes 44 AC 00 00.
    for (int i = 0; i < bytes; ++i) w[at + i] = static_cast<BYTE>(v >> (8 * i));
  };
  const DWORD align = f.channels * (f.bits / 8u);
  put(0, f.extensible ? 0xFFFE : 1, 2);
  put(2, f.channels, 2);
  put(4, f.rate, 4);
  put(8, f.rate * align, 4);
  put(12, align, 2);
  put(14, f.bits, 2);
  if (f.extensible) {
    // The extra size 22 is what remains of the 40 bytes after the first 18; WmType::From checks
    // exactly this sum when the type comes back through SetOutputProps.
    put(16, 22, 2);
    put(18, f.bits, 2);
    put(20, f.mask, 4);
    // Offset 24 is the sub-type, where WmType::Audio looks for it.
    std::memcpy(&w[24], &WMMEDIASUBTYPE_PCM, 16);
  }
  return w;
}

// Callers' methods check the state, queue a command and return; the thread in Run does the work.
// lock_ guards what both sides share, and the callback's OnStatus, OnSample and OnTime are called
// without it, so that a callback may call back into the reader.
class Reader final : public WmObject<IWMReader, IWMReaderAdvanced2, WmHeaderInfoBase<IWMHeaderInfo2>> {
 public:
  Reader() = default;

  // The thread holds a reference of its own while it runs; when only that one is left, nobody can
  // call the reader any more and the thread ends, dropping it.
  STDMETHODIMP_(ULONG) Release() override {
    bool threaded = false;
    {
      // Read before the count goes down, because afterwards the object may already be deleted.
      std::lock_guard<std::mutex> hold(lock_);
      threaded = threadHolds_;
    }
    const ULONG count = WmObject::Release();
    // Only the thread's reference is left. Clearing running_ stops delivery, and quit_ ends the
    // thread once its queue is empty.
    if (count == 1 && threaded) {
      std::lock_guard<std::mutex> hold(lock_);
      quit_ = true;
      running_ = false;
      wake_.notify_all();
    }
    // Hides the thread's own reference from the caller: a true count of 2 is reported as 1, and 1
    // as 0.
    return threaded && count > 0 ? count - 1 : count;
  }

  // ---- IWMReader ----
  STDMETHODIMP Open(const WCHAR* url, IWMReaderCallback* callback, void* context) override {
    if (!url || !callback) return E_INVALIDARG;
    std::lock_guard<std::mutex> hold(lock_);
    // One file at a time: a new Open is accepted only after the close was completed or the
    // previous open failed.
    if (phase_ != Phase::Closed) return NS_E_INVALID_REQUEST;
    callback_ = callback;
    advanced_.Reset();
    // The advanced callback is optional; Run calls OnTime only when the receiver offers it.
    callback->QueryInterface(IID_IWMReaderCallbackAdvanced, advanced_.ReleaseAndGetVoidAddressOf());
    context_ = context;
    phase_ = Phase::Opening;
    Queue({Command::Open, 0, NarrowOf(url)});
    return S_OK;
  }
  STDMETHODIMP Close() override {
    std::lock_guard<std::mutex> hold(lock_);
    // An open in progress can't be cancelled; the caller has to wait for its WMT_OPENED status.
    if (phase_ == Phase::Closed || phase_ == Phase::Opening) return NS_E_INVALID_REQUEST;
    running_ = false;
    // Set at once and not by the thread, so calls that need an open file are refused while the
    // close is still queued.
    phase_ = Phase::Closing;
    Queue({Command::Close, 0, {}});
    return S_OK;
  }
  STDMETHODIMP GetOutputCount(DWORD* count) override {
    if (!count) return E_POINTER;
    std::lock_guard<std::mutex> hold(lock_);
    if (!IsOpen()) return NS_E_INVALID_REQUEST;
    *count = outputs_;
    return S_OK;
  }
  STDMETHODIMP GetOutputProps(DWORD output, IWMOutputMediaProps** props) override {
    if (!props) return E_POINTER;
    *props = nullptr;
    std::lock_guard<std::mutex> hold(lock_);
    if (!IsOpen()) return NS_E_INVALID_REQUEST;
    // The second test covers a file that opened without formats, where even index 0 would be out
    // of range.
    if (output >= outputs_ || selected_ >= formats_.size()) return E_INVALIDARG;
    *props = new WmOutputProps(WmType::Audio(WaveFormatOf(formats_[selected_])));
    return S_OK;
  }
  STDMETHODIMP SetOutputProps(DWORD output, IWMOutputMediaProps* props) override {
    if (!props) return E_POINTER;
    vs::media::HeldMediaType type;
    WmType wanted;
    // The caller's object is read before lock_ is taken, so none of its code runs under the lock.
    if (FAILED(type.Read(props)) || FAILED(WmType::From(type.get(), &wanted))) return NS_E_INVALID_OUTPUT_FORMAT;
    std::lock_guard<std::mutex> hold(lock_);
    if (!IsOpen()) return NS_E_INVALID_REQUEST;
    if (output >= outputs_) return E_INVALIDARG;
    for (size_t i = 0; i < formats_.size(); ++i) {
      // The whole type has to match, format block included, so a caller should start from a type
      // given by GetOutputFormat and not build its own.
      if (WmType::Audio(WaveFormatOf(formats_[i])) == wanted) {
        // Takes effect with the next Start, since DoStart hands the choice to the decoder; a run
        // in progress keeps its format.
        selected_ = static_cast<DWORD>(i);
        return S_OK;
      }
    }
    return NS_E_INVALID_OUTPUT_FORMAT;
  }
  STDMETHODIMP GetOutputFormatCount(DWORD output, DWORD* count) override {
    if (!count) return E_POINTER;
    std::lock_guard<std::mutex> hold(lock_);
    if (!IsOpen()) return NS_E_INVALID_REQUEST;
    if (output >= outputs_) return E_INVALIDARG;
    *count = static_cast<DWORD>(formats_.size());
    return S_OK;
  }
  STDMETHODIMP GetOutputFormat(DWORD output, DWORD format, IWMOutputMediaProps** props) override {
    if (!props) return E_POINTER;
    *props = nullptr;
    std::lock_guard<std::mutex> hold(lock_);
    if (!IsOpen()) return NS_E_INVALID_REQUEST;
    if (output >= outputs_ || format >= formats_.size()) return E_INVALIDARG;
    *props = new WmOutputProps(WmType::Audio(WaveFormatOf(formats_[format])));
    return S_OK;
  }
  // The play duration and the context given here are ignored, and only normal speed is accepted. A
  // start in the last, incomplete millisecond is refused: with a duration of 100,005,000 units, a
  // start at 100,000,000 is millisecond 10000 on both sides of the test.
  STDMETHODIMP Start(QWORD start, QWORD, float rate, void*) override {
    if (rate != 1.0f) return E_INVALIDARG;
    std::lock_guard<std::mutex> hold(lock_);
    if (!IsOpen()) return NS_E_INVALID_REQUEST;
    if (protected_) return NS_E_PROTECTED_CONTENT;
    if (!hasAudio_) return NS_E_INVALID_REQUEST;
    // Nothing is left to play from the end on; starts go by whole milliseconds, so the last one,
    // which ends inside the last frames, is the end too.
    if (start / 10000 >= durationHns_ / 10000) return NS_E_INVALID_REQUEST;
    // Ends the current run at once: a buffer being decoded at this moment is dropped by
    // DeliverOne, so no old sample follows the new start.
    running_ = false;
    Queue({Command::Start, start, {}});
    return S_OK;
  }
  STDMETHODIMP Stop() override {
    std::lock_guard<std::mutex> hold(lock_);
    if (!IsOpen()) return NS_E_INVALID_REQUEST;
    running_ = false;
    Queue({Command::Stop, 0, {}});
    return S_OK;
  }
  STDMETHODIMP Pause() override { return E_NOTIMPL; }
  STDMETHODIMP Resume() override { return E_NOTIMPL; }

  // ---- IWMReaderAdvanced2 ----
  STDMETHODIMP SetUserProvidedClock(BOOL user) override {
    std::lock_guard<std::mutex> hold(lock_);
    userClock_ = user != FALSE;
    // The thread may be waiting under the other clock's rule and has to look again.
    wake_.notify_all();
    return S_OK;
  }
  STDMETHODIMP GetUserProvidedClock(BOOL* user) override {
    if (!user) return E_POINTER;
    std::lock_guard<std::mutex> hold(lock_);
    *user = userClock_ ? TRUE : FALSE;
    return S_OK;
  }
  STDMETHODIMP DeliverTime(QWORD time) override {
    std::lock_guard<std::mutex> hold(lock_);
    // Without the user's clock the wall clock decides, and a delivery time would have no meaning.
    if (!userClock_) return NS_E_INVALID_REQUEST;
    // Buffers that begin before this time become due, even if they end after it. Buffers of
    // 1,000,000 units from 0 and a time of 1,500,000 let two through.
    horizon_ = time;
    wake_.notify_all();
    return S_OK;
  }
  STDMETHODIMP SetOutputSetting(DWORD output, const WCHAR* name, WMT_ATTR_DATATYPE type, const BYTE* value,
                                WORD length) override {
    if (!name || !value) return E_POINTER;
    const std::u16string key(name);
    // Both are what the decoder does anyway: every channel on its own, the file's speaker layout.
    if ((key == u"EnableDiscreteOutput" && type == WMT_TYPE_BOOL && length == 4) ||
        (key == u"SpeakerConfig" && type == WMT_TYPE_DWORD && length == 4)) {
      std::lock_guard<std::mutex> hold(lock_);
      // Before a file is open the number of outputs isn't known, so any output number is accepted
      // then.
      if (IsOpen() && output >= outputs_) return E_INVALIDARG;
      std::memcpy(key == u"SpeakerConfig" ? &speakerConfig_ : &discrete_, value, 4);
      return S_OK;
    }
    return NS_E_UNSUPPORTED_PROPERTY;
  }
  // The output number is ignored, because one value of each setting serves all outputs.
  STDMETHODIMP GetOutputSetting(DWORD, const WCHAR* name, WMT_ATTR_DATATYPE* type, BYTE* value, WORD* length) override {
    if (!name || !type || !length) return E_POINTER;
    const std::u16string key(name);
    if (key != u"EnableDiscreteOutput" && key != u"SpeakerConfig") return NS_E_UNSUPPORTED_PROPERTY;
    *type = key == u"SpeakerConfig" ? WMT_TYPE_DWORD : WMT_TYPE_BOOL;
    if (value) {
      if (*length < 4) return E_INVALIDARG;
      std::lock_guard<std::mutex> hold(lock_);
      std::memcpy(value, key == u"SpeakerConfig" ? &speakerConfig_ : &discrete_, 4);
    }
    *length = 4;
    return S_OK;
  }

  // ---- IWMHeaderInfo: the reader's header is read only ----
  STDMETHODIMP SetAttribute(WORD, const WCHAR*, WMT_ATTR_DATATYPE, const BYTE*, WORD) override {
    return NS_E_INVALID_REQUEST;
  }

 private:
  // Callers move the phase to Opening and Closing when they queue a command; the thread moves it
  // on to Open or Closed when the work is done.
  enum class Phase { Closed, Opening, Open, Closing };
  // Work for the thread: time is used by Start and path by Open.
  struct Command {
    enum Kind { Open, Start, Stop, Close } kind;
    QWORD time = 0;
    std::string path;
  };

  ~Reader() override {
    {
      std::lock_guard<std::mutex> hold(lock_);
      quit_ = true;
      running_ = false;
      wake_.notify_all();
    }
    if (thread_.joinable()) {
      // The last reference may go inside one of our own callbacks.
      if (thread_.get_id() == std::this_thread::get_id()) {
        // A thread object that is still joinable when destroyed ends the program, and a thread
        // that joined itself would never return, so here it is let go.
        thread_.detach();
      } else {
        thread_.join();
      }
    }
  }

  void* Find(REFIID riid) override {
    if (riid == IID_IUnknown || riid == IID_IWMReader) return static_cast<IWMReader*>(this);
    // The advanced interface is a separate base with its own address, so each cast must name the
    // base that belongs to the IID.
    if (riid == IID_IWMReaderAdvanced || riid == IID_IWMReaderAdvanced2) return static_cast<IWMReaderAdvanced2*>(this);
    if (riid == IID_IWMHeaderInfo || riid == IID_IWMHeaderInfo2) return static_cast<IWMHeaderInfo2*>(this);
    return nullptr;
  }

  bool IsOpen() const { return phase_ == Phase::Open; }

  // Under lock_.
  void Queue(Command command) {
    commands_.push_back(std::move(command));
    // The first command starts the thread. Its reference is added before it runs, so that the one
    // released at the end of Run is sure to exist; the new thread then waits for lock_ until the
    // caller leaves.
    if (!thread_.joinable()) {
      AddRef();
      threadHolds_ = true;
      thread_ = std::thread([this] { Run(); });
    }
    wake_.notify_all();
  }

  // Takes callback and context under lock_ but calls without it: a receiver that calls Start from
  // OnStatus would otherwise block on the mutex its own thread holds.
  void Status(WMT_STATUS status, HRESULT result) {
    com::ComPtr<IWMReaderCallback> callback;
    void* context = nullptr;
    {
      std::lock_guard<std::mutex> hold(lock_);
      callback = callback_;
      context = context_;
    }
    if (callback) callback->OnStatus(status, result, WMT_TYPE_DWORD, nullptr, context);
  }

  // Each round takes the first thing that applies: a queued command, the request to quit, a due
  // buffer, or waiting. The lock is held except during work and callbacks, so after each of them
  // the state is read afresh.
  void Run() {
    std::unique_lock<std::mutex> held(lock_);
    for (;;) {
      // Commands go before quit_, so a Close queued just before the last Release is still carried
      // out and reported.
      if (!commands_.empty()) {
        Command command = std::move(commands_.front());
        commands_.pop_front();
        held.unlock();
        Execute(command);
        held.lock();
        continue;
      }
      if (quit_) break;
      if (running_ && !ended_) {
        // The comparisons differ on purpose. DoStart sets horizon_ to the start, so with the
        // user's clock nothing is due until DeliverTime moves past it, while with the wall clock
        // the first buffer is due immediately.
        const bool due = userClock_ ? next_ < horizon_ : next_ <= WallTime();
        if (due) {
          held.unlock();
          DeliverOne();
          held.lock();
          continue;
        }
        if (userClock_) {
          // Tell the clock's owner once per time reached, then wait for more time.
          if (reported_ != horizon_) {
            // Noted before the lock is released: if the receiver calls DeliverTime inside OnTime,
            // horizon_ differs from this value again and the new time is reported in turn.
            reported_ = horizon_;
            const QWORD time = horizon_;
            com::ComPtr<IWMReaderCallbackAdvanced> advanced = advanced_;
            void* context = context_;
            held.unlock();
            if (advanced) advanced->OnTime(time, context);
            held.lock();
            continue;
          }
          // DeliverTime, a change of clock, a new command or the end of the reader wakes this
          // wait.
          wake_.wait(held);
        } else {
          // Nothing signals the passing of wall time, so the due time is checked about every 5 ms;
          // commands still wake the thread sooner.
          wake_.wait_for(held, std::chrono::milliseconds(5));
        }
        continue;
      }
      wake_.wait(held);
    }
    threadHolds_ = false;
    // The lock must be free before the reference goes, because the destructor takes it.
    held.unlock();
    // The last reference: the destructor finds the thread its own and lets it go.
    WmObject::Release();
  }

  // The stream time that should be playing now. Microseconds times 10 are 100 ns units: 250 ms
  // after a start at 100,000,000 this gives 102,500,000.
  QWORD WallTime() const {
    const auto elapsed = std::chrono::steady_clock::now() - startedAt_;
    return startTime_ + static_cast<QWORD>(std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count()) * 10;
  }

  void Execute(const Command& command) {
    switch (command.kind) {
      case Command::Open: return DoOpen(command.path);
      case Command::Start: return DoStart(command.time);
      case Command::Stop: return DoStop();
      case Command::Close: return DoClose();
    }
  }

  // Opening and the full decoding pass run without lock_, so callers aren't blocked meanwhile; the
  // phase Opening keeps them from using half-set state. The results are then stored together under
  // the lock.
  void DoOpen(const std::string& path) {
    HRESULT result = S_OK;
    std::unique_ptr<WmAudioDecoder> decoder;
    std::optional<AsfHeader> header;
    DWORD outputs = 0;
    // Local files only: the layer opens no network streams.
    if (path.find("://") != std::string::npos) {
      result = NS_E_FILE_OPEN_FAILED;
    } else {
      result = WmAudioDecoder::Open(path, &decoder);
      outputs = 1;
      // Too many outputs for the decoder still counts as an opened file: it reports two outputs
      // and its header can be read, but hasAudio_ stays false and Start refuses it.
      if (result == NS_E_TOO_MANY_OUTPUTS) {
        result = S_OK;
        outputs = 2;
      }
      if (SUCCEEDED(result)) {
        header = ReadAsfHeader(path);
        if (!header) result = NS_E_INVALID_DATA;
      }
      // The header's play duration is the encoder's account, not what decodes: the duration is
      // the frames the decoder delivers, rounded up to 100 ns so that they convert back exactly.
      if (SUCCEEDED(result) && outputs == 1 && decoder && !decoder->Formats().empty()) {
        const DWORD rate = decoder->Formats().front().rate;
        const uint64_t frames = DecodedFrames(path);
        // One frame at 44100 Hz is 226.76 units. Rounded up to 227 it converts back to 1 frame,
        // while 226 would give 0.
        if (rate > 0) header->durationHns = (frames * kUnitsPerSecond + rate - 1) / rate;
      }
    }
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (FAILED(result)) {
        phase_ = Phase::Closed;
      } else {
        decoder_ = std::move(decoder);
        formats_ = decoder_ ? decoder_->Formats() : std::vector<WmOutputFormat>();
        hasAudio_ = outputs == 1 && !formats_.empty();
        outputs_ = outputs;
        selected_ = 0;
        protected_ = header->isProtected;
        durationHns_ = header->durationHns;
        phase_ = Phase::Open;
      }
    }
    // Comes before the status, so a receiver can read the header from inside its WMT_OPENED
    // callback.
    if (SUCCEEDED(result)) LoadHeader(std::move(*header));
    Status(WMT_OPENED, result);
  }

  void DoStart(QWORD start) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (!decoder_) return;
      // The output format is fixed for the run here, and align_, rate_ and the buffer size follow
      // from it.
      decoder_->SelectFormat(selected_);
      const WmOutputFormat& f = formats_[selected_];
      align_ = f.channels * (f.bits / 8u);
      rate_ = f.rate;
      decoder_->Seek(static_cast<int64_t>(start / 10000));
      // Cut to the whole millisecond that Seek was given, so time stamps match the decoder's
      // position: a start at 12,345,678 becomes 12,340,000.
      start_ = start / 10000 * 10000;
      frames_ = 0;
      next_ = start_;
      horizon_ = start_;
      // A value no ordinary time equals, so the start time is reported through OnTime once, even
      // when it is 0.
      reported_ = ~QWORD{0};
      startTime_ = start_;
      startedAt_ = std::chrono::steady_clock::now();
      ended_ = false;
      running_ = true;
      // A tenth of a second per buffer: 4410 frames of 4 bytes are 17640 bytes at 44100 Hz. The
      // minimum of one frame keeps rates below 10 from giving an empty buffer.
      buffer_ = std::max<DWORD>(rate_ / 10, 1) * align_;
    }
    Status(WMT_STARTED, S_OK);
  }

  void DoStop() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      // The decoder and its position are kept; the next Start seeks anyway.
      running_ = false;
    }
    Status(WMT_STOPPED, S_OK);
  }

  void DoClose() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      running_ = false;
      // No read can be under way, because DeliverOne runs on this same thread.
      decoder_.reset();
      formats_.clear();
      outputs_ = 0;
    }
    UnloadHeader();
    // Has to come before the callbacks are dropped, since Status sends through callback_.
    Status(WMT_CLOSED, S_OK);
    std::lock_guard<std::mutex> hold(lock_);
    callback_.Reset();
    advanced_.Reset();
    // Still Closing during the WMT_CLOSED callback, so an Open made from inside it is refused and
    // the resets above can't remove a new file's callback. The caller has to open again after the
    // callback has returned.
    if (phase_ == Phase::Closing) phase_ = Phase::Closed;
  }

  // Decodes one buffer and hands it over; the end of the stream is reported once.
  void DeliverOne() {
    com::ComPtr<WmBuffer> sample;
    sample.Attach(new WmBuffer(buffer_));
    BYTE* data = nullptr;
    DWORD capacity = 0;
    sample->GetBufferAndLength(&data, &capacity);
    // Decoding happens without lock_, so other calls don't wait for it. This is sound because only
    // the reader's thread uses decoder_.
    const size_t got = decoder_->Read(data, capacity);
    com::ComPtr<IWMReaderCallback> callback;
    void* context = nullptr;
    QWORD time = 0, duration = 0;
    {
      std::lock_guard<std::mutex> hold(lock_);
      // Stopped or moved while decoding: what was decoded belongs to the old run.
      if (!running_ || !commands_.empty()) return;
      if (got == 0) {
        // running_ stays true, but Run delivers nothing more until DoStart clears this flag.
        ended_ = true;
      } else {
        const uint64_t frames = got / align_;
        // Times come from the total of frames and not from adding durations, so rounding never
        // builds up. At 11025 Hz with full buffers of 1102 frames the durations are 999546, 999546
        // and 999547 units, and each buffer begins exactly where the one before it ended.
        time = start_ + frames_ * kUnitsPerSecond / rate_;
        frames_ += frames;
        next_ = start_ + frames_ * kUnitsPerSecond / rate_;
        duration = next_ - time;
      }
      callback = callback_;
      context = context_;
    }
    if (!callback) return;
    if (got == 0) {
      callback->OnStatus(WMT_EOF, S_OK, WMT_TYPE_DWORD, nullptr, context);
      return;
    }
    // A new buffer's length is its full capacity, so it is cut to what was decoded, which matters
    // for the shorter last buffer.
    sample->SetLength(static_cast<DWORD>(got));
    // A refusal is the receiver's to handle; the reader goes on with the next buffer.
    callback->OnSample(0, time, duration, 0, sample.Get(), context);
  }

  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<Command> commands_;
  std::thread thread_;
  bool quit_ = false;
  // True from the start of the thread until Run ends; tells Release that one reference is not a
  // caller's.
  bool threadHolds_ = false;
  Phase phase_ = Phase::Closed;
  com::ComPtr<IWMReaderCallback> callback_;
  com::ComPtr<IWMReaderCallbackAdvanced> advanced_;
  void* context_ = nullptr;

  std::unique_ptr<WmAudioDecoder> decoder_;
  std::vector<WmOutputFormat> formats_;
  DWORD outputs_ = 0;
  DWORD selected_ = 0;
  bool hasAudio_ = false;
  bool protected_ = false;
  QWORD durationHns_ = 0;
  DWORD discrete_ = 0;
  DWORD speakerConfig_ = 0;

  bool running_ = false;
  bool ended_ = false;
  bool userClock_ = false;
  // The user's clock: how far delivery may go.
  QWORD horizon_ = 0;
  QWORD reported_ = 0;
  QWORD start_ = 0;
  // Where the next buffer begins, compared with the active clock in Run.
  QWORD next_ = 0;
  // Frames delivered since start_, the basis of all time stamps in the run.
  uint64_t frames_ = 0;
  DWORD align_ = 0;
  DWORD rate_ = 0;
  DWORD buffer_ = 0;
  QWORD startTime_ = 0;
  std::chrono::steady_clock::time_point startedAt_;
};

}  // namespace
}  // namespace vs::media

// The first two arguments are ignored. The reader starts without a thread, which only the first
// queued command creates.
HRESULT WMCreateReader(IUnknown*, DWORD, IWMReader** reader) {
  if (!reader) return E_POINTER;
  vs::media::RegisterRunTimeClasses();
  *reader = new vs::media::Reader();
  return S_OK;
}
