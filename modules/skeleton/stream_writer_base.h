// The design every writer module stands on. The stream before the writer delivers packets on its
// own thread; the writer copies them into its ring pipe and returns, while the writer's worker takes
// them out, converts them to the file's layout and writes them. Running writes the header with
// placeholder sizes; stopping patches them. A concrete writer supplies its file class, header,
// patch, sample conversion and settings page.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "common/pipe/channel_remap.h"
#include "common/pipe/ring_pipe.h"
#include "common/results.h"
#include "common/stream/audio_packet.h"
#include "common/stream/stream_attributes.h"
#include "common/stream/stream_file.h"
#include "common/stream/stream_worker.h"
#include "common/stream/stream_writer.h"
#include "common/wave/stream_format_block.h"
#include "common/wave/wave_format.h"
#include "common/stream/stream_node_forwarder.h"
#include "common/stream/stream_object_base.h"
#include "modules/skeleton/stream_parts.h"
#include "modules/skeleton/stream_ref.h"
#include "modules/skeleton/writer_settings_page.h"

// Worker messages of writers.
inline constexpr DWORD kWriterOpen = 10001;
inline constexpr DWORD kWriterClose = 10002;
inline constexpr DWORD kWriterAbortClose = 10003;

class StreamWriterBase : public StreamObjectBase<StreamNodeForwarder<IStreamWriter>, IStreamAttributes, IStreamControl>,
                         private IWorkerCallback {
 public:
  // 4096 bytes less than 2 GiB of sound data; a WAV file's unsigned sizes take 4 GiB.
  static constexpr DWORD kMaxSoundBytes = 0x7FFFEFFF;
  static constexpr DWORD kMaxWaveSoundBytes = 0xFFFFEFFF;
  static constexpr LONG kStatePause = 3;
  static constexpr LONG kStateAbort = 7;

  // IStreamNode
  HRESULT SetOwner(IStreamObject* owner) override;
  const StreamFormat* GetOutputFormat(IStreamPin*) override { return formatBlock_.Get(); }
  HRESULT GetDuration(IStreamPin* pin, StreamPosition* duration) override;
  HRESULT GetPosition(IStreamPin* pin, StreamPosition* position) override;
  HRESULT SetPosition(IStreamPin* pin, StreamPosition* position) override;
  HRESULT SetState(IStreamPin* pin, LONG state) override;
  HRESULT Deliver(IStreamPin* pin, IAudioPacket* packet) override;
  HRESULT AttachFile(const char* path) override;
  HRESULT DetachFile() override;

  // IStreamAttributes: the writer has none.
  HRESULT SetAttribute(const char*, DWORD, const void*, LONG) override { return E_FAIL; }
  HRESULT GetAttribute(const char*, DWORD, void*, LONG*) override { return E_FAIL; }

  // IStreamControl
  HRESULT Run() override;
  HRESULT Stop() override;
  HRESULT Pause() override;
  HRESULT Shutdown() override;
  HRESULT Abort() override;
  using StreamNodeForwarder<IStreamWriter>::GetState;
  LONG GetState() override { return GetState(nullptr); }
  HRESULT SetPosition(StreamPosition* position) override { return SetPosition(nullptr, position); }
  HRESULT GetPosition(StreamPosition* position) override;

  // The choice among the formats the stream before the writer offers: the index into `formats`,
  // or -1 (exposed for tests of the choice).
  LONG ChooseFormat(const StreamFormat* formats, LONG count) const;
  bool HighResolutionInput() const { return highResolution_; }

 protected:
  // Construction: base stream with one input pin, worker, pipe, format block and the settings page
  // that `page` hands over (count 1). Raises CVsSSException.
  explicit StreamWriterBase(WriterSettingsPage* page);
  ~StreamWriterBase() override;

  StreamId CategoryId() const override { return kCategoryWriter; }
  IStreamObject* FindInterface(const StreamId& id) override;
  IStreamNode* BaseNode() const override { return base_.Get(); }

  // ---- Hooks ----
  virtual StreamId FileClass() const { return kClassRawFile; }
  // A further condition on formats the writer takes at its input.
  virtual bool AcceptsInput(const WaveFormat&) const { return true; }
  // Message 10001; the default is the common frame around WriteHeader.
  virtual LONG OpenFile();
  // Message 10 while open; the default converts each block in place and writes it.
  virtual LONG WriteBlock();
  // Messages 10002 and 10003; the default patches the header through PatchHeader.
  virtual LONG CloseFile();
  // The format to ask the stream before the writer for, when it is to convert; false for none.
  virtual bool WantedFormat(const WaveFormat& input, const WaveFormat& file, WaveFormat* wanted) const;
  // Sets up the channel remap for `input` into `file` when the file needs one.
  virtual HRESULT PrepareRemap(const WaveFormat& input, const WaveFormat& file) { return S_OK; }
  virtual HRESULT WriteHeader() { return S_OK; }
  virtual HRESULT PatchHeader() { return S_OK; }
  virtual void ConvertBlock(void* data, DWORD samples) {}

  // ---- Helpers of the frames ----
  // The container of the page, counted, or null.
  StreamRef<WriterSettingsContainer> Settings();
  // Copies the connection format of input pin 0 into the format block: false without one.
  bool TakeConnectionFormat();
  // Asks the stream before the writer to deliver `format`.
  HRESULT RequestFormat(const WaveFormat& format);
  // Creates the read packet (and the remap's second packet holding `remapped`) for blocks of
  // `blockMs` milliseconds of `input`.
  HRESULT CreatePackets(const WaveFormat& input, const WaveFormat* remapped, DWORD blockMs = 100);
  // Steps common to every block: reads the next block from the pipe into the read packet, remaps
  // it, marks the end of the stream. *packet is the packet to write, *bytes and *frames its length.
  void ReadBlock(IAudioPacket** packet, DWORD* bytes, DWORD* frames);
  // The last step of a block: 0x03EA00CB and no more ticks after the end of the stream, else 0.
  LONG FinishBlock(IAudioPacket* packet);
  // The end of a block whose file bytes are `bytes` bytes at `data`: writes them (a short write
  // raises CVsSSException), counts them and `frames`, and finishes the block.
  LONG WriteOut(IAudioPacket* packet, const void* data, DWORD bytes, DWORD frames);
  // Stops the ticks with the size limit's code.
  LONG StopAtLimit();
  void MarkOpen();
  void ReleasePackets();

  IBaseStream* Base() const { return base_.Get(); }
  IStreamFile* File() const { return file_.Get(); }
  IStreamWorker* Worker() const { return worker_.Get(); }
  WriterSettingsPage* Page() const { return page_.Get(); }
  StreamFormatBlock& FormatBlock() { return formatBlock_; }
  const WaveFormat* InputWave() const { return formatBlock_.Get() ? formatBlock_.Get()->Wave() : nullptr; }
  std::unique_ptr<ChannelRemap>& Remap() { return remap_; }
  IAudioPacket* ReadPacketObject() const { return packet_.Get(); }
  // Whether the CloseFile running is the one of an abort (message 10003).
  bool AbortingClose() const { return aborting_; }

  DWORD framesWritten_ = 0;
  DWORD bytesWritten_ = 0;
  DWORD millisecondsWritten_ = 0;
  DWORD maxSoundBytes_ = kMaxSoundBytes;
  std::atomic<LONG> open_{0};
  bool highResolution_ = false;
  WaveFormat fileFormat_;

 private:
  class FormatChooser final : public InputFormatChooser {
   public:
    explicit FormatChooser(StreamWriterBase& writer) : writer_(writer) {}
    HRESULT FindFormat(const StreamFormat* formats, LONG* count) override;

   private:
    StreamWriterBase& writer_;
  };

  LONG OnWorkerMessage(DWORD code, LONG value, LONG parameter) override;
  // The worker's failure `code`: no more ticks, and the pipe stopped with it.
  LONG Fail(LONG code);
  // What the stream delivered before a stop, written out before the file is closed.
  LONG Drain();

  StreamRef<IBaseStream> base_;
  StreamFormatBlock formatBlock_;
  StreamRef<IAudioPacket> packet_;
  StreamRef<IAudioPacket> remapped_;
  StreamRef<IStreamFile> file_;
  StreamRef<WriterSettingsPage> page_;
  StreamRef<IStreamWorker> worker_;
  RingPipe pipe_;
  std::recursive_mutex lock_;
  std::unique_ptr<ChannelRemap> remap_;
  // The stream's last packet has reached the pipe: a stop then writes out what is left.
  std::atomic<bool> ended_{false};
  std::atomic<bool> finished_{false};
  bool aborting_ = false;
  FormatChooser chooser_{*this};
};
