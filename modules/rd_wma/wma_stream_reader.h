// The Windows Media reader "VNWMAR  ": the audio of ASF files ("wma;asf") through the run time's
// asynchronous reader, which delivers decoded samples on its own thread; the header's tags are
// editable attributes that go back into the file when it is closed.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "com/com_ptr.h"
#include "media/wmformat/wm_audio_decoder.h"
#include "media/wmformat/wm_runtime.h"
#include "modules/rd_wma/wma_format_list.h"
#include "modules/skeleton/localized_string.h"
#include "modules/skeleton/stream_reader_base.h"

inline constexpr StreamId kClassWmaReader("VNWMAR  ");
inline constexpr StreamId kClassWmaReaderSource("VNWMAR3 ");
inline constexpr StreamId kClassWmaWriterSettings("VNWMAWC ");

// The end of the reader's data, posted to the chain once per run.
inline constexpr HRESULT VLS_S_WMA_END_OF_DATA = static_cast<HRESULT>(0x03EA00D0);
// The run time is filling its buffers.
inline constexpr HRESULT VLS_S_WMA_BUFFERING = static_cast<HRESULT>(0x03EA00CF);

namespace wma_text {
LocalizedString& Filter();
}  // namespace wma_text

// The editable tags of the open file.
struct WmaTags {
  std::string title, artist, comment, album, genre, year;
  LONG track = 0;  // 0 none, else the file's zero-based track + 1
};

// Maps a result of the run time's open to the reader's.
HRESULT MapWmaOpenResult(HRESULT result);

// The module's hold on the run time: CoInitialize at load, and the tick of the last release of a
// run-time reader, which the unload keeps 1000 ms away from CoUninitialize.
HRESULT WmaReaderModuleInitialize();
HRESULT WmaReaderModuleUnload();
void NoteRuntimeReaderReleased();

class WmaReaderCallback;

class WmaStreamReader final : public StreamReaderBase {
 public:
  WmaStreamReader();
  ~WmaStreamReader() override;

  HRESULT SetOwner(IStreamObject* owner) override;
  HRESULT GetAttribute(const char* key, DWORD type, void* value, LONG* size) override;
  HRESULT SetAttribute(const char* key, DWORD type, const void* value, LONG size) override;
  HRESULT GetPosition(IStreamPin* pin, StreamPosition* position) override;
  HRESULT SetPosition(IStreamPin* pin, StreamPosition* position) override;
  using StreamReaderBase::GetPosition;
  using StreamReaderBase::SetPosition;
  HRESULT SetState(IStreamPin* pin, LONG state) override;
  HRESULT SelectFormat(LONG index) override;
  HRESULT DetachFile() override;
  HRESULT AttachFile(const char* path) override;
  HRESULT CreateWriterSettings(IStreamObject** out) override { return -1; }
  // The reader's own synchronous reading (not through the run time's thread).
  HRESULT StartReading() override;
  HRESULT StopReading() override;

  // From the run time's thread, through the callback.
  HRESULT OnStatus(WMT_STATUS status, HRESULT result);
  HRESULT OnSample(INSSBuffer* sample);
  HRESULT OnTime(QWORD time);

 protected:
  StreamId ClassId() const override { return kClassWmaReader; }
  HRESULT CreateParser(const char* path, StreamRef<IStreamFile>* parser) override;
  std::vector<BYTE> ParserFormat() override;
  bool ReadsDirectly(const WaveFormat&) const override { return false; }
  HRESULT OpenDecoder(WaveFormat* decoded) override;
  bool HasDecoder() const override { return true; }
  void Decode(BYTE* destination, DWORD count, DWORD* read) override;
  HRESULT CodedDuration(StreamPosition* duration) override;
  std::vector<WaveFormat> OutputFormats(const WaveFormat&) override { return list_.entries; }
  DWORD OutputFlags() const override;
  std::string FormatNameText() override { return codecDescription_; }
  std::string FileInfoText() override { return codecDescription_; }
  std::string FileTypeName() override { return codecName_; }
  StreamId WriterSettingsClass() const override { return kClassWmaWriterSettings; }
  const char* WriterSettingsKey() const override { return ""; }

 private:
  // The end-of-stream worker's turns.
  class EndWorker final : public ::IWorkerCallback {
   public:
    explicit EndWorker(WmaStreamReader& reader) : reader_(reader) {}
    LONG OnWorkerMessage(DWORD code, LONG, LONG) override { return reader_.OnEndTick(code); }

   private:
    WmaStreamReader& reader_;
  };
  LONG OnEndTick(DWORD code);

  // Creates a run-time reader on `path` and waits for its WMT_OPENED.
  HRESULT OpenRuntime(const std::string& path);
  // Closes and releases the run-time reader, if any.
  void CloseRuntime();
  // Calls `call` and waits for the status it causes: its own failure, the status's result, or a
  // time-out after 30 s.
  template <typename Call>
  HRESULT Await(Call call);
  HRESULT ReadHeader();
  HRESULT ReadFormats();
  HRESULT StartRunning();
  void StopRunning();
  HRESULT StartRuntime();
  // Offers `packet` until it is taken, refused for good, or the reader stops.
  HRESULT DeliverUntilTaken(IAudioPacket* packet);
  // One end-of-stream packet: 0 taken, VLS_E_NOT_TAKEN refused, or the failure.
  HRESULT DeliverEnd();
  // The end reached: the end packet, retried by the worker while it is refused, and the end of
  // the data reported once.
  HRESULT EndOfStream();
  void Notify(HRESULT code);
  IBaseStream* Base() const { return static_cast<IBaseStream*>(BaseNode()); }
  // Writes the edited tags into the file; the file stays as it was when that fails.
  HRESULT WriteTags();
  void ChooseSource(LONG entry);
  DWORD OutputRate() const;
  uint64_t PositionMs() const;

  std::recursive_mutex lock_;
  vs::com::ComPtr<IWMReader> runtime_;
  vs::com::ComPtr<IWMReaderAdvanced> advanced_;
  vs::com::ComPtr<IWMHeaderInfo> header_;
  WmaReaderCallback* callback_ = nullptr;
  StreamRef<IStreamWorker> worker_;
  EndWorker endWorker_{*this};
  // The completion of the one asynchronous call outstanding.
  std::mutex completionLock_;
  std::condition_variable completed_;
  bool completion_ = false;
  HRESULT completionResult_ = S_OK;

  std::atomic<bool> seeking_{false};
  std::atomic<bool> atEnd_{false};
  std::atomic<uint64_t> position_{0};  // frames of the output format
  bool running_ = false;

  std::unique_ptr<vs::media::WmAudioDecoder> syncDecoder_;  // for ISyncReader only
  WmaFormatList list_;
  std::vector<WaveFormat> sourceFormats_;  // the run time's formats, in its order
  WaveFormat source_;                      // what the run time delivers for the chosen entry
  SampleConverter converter_;
  std::vector<BYTE> work_;
  std::string path_;
  std::string codecName_, codecDescription_;
  DWORD durationMs_ = 0;
  QWORD durationHns_ = 0;  // the frames the decoder delivers, in 100 ns rounded up
  DWORD bitrate_ = 0;
  bool protected_ = false;
  bool seekable_ = false;
  std::mutex tagsLock_;
  WmaTags tags_;
  bool tagsModified_ = false;
  bool tagsRead_ = false;
  LONG chosen_ = 0;
};
