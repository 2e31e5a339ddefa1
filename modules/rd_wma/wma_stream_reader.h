// The Windows Media reader "VNWMAR  ": the audio of ASF files ("wma;asf"), decoded by the layer's
// Windows Media run time, with the header's tags as editable attributes that go back into the file
// when it is closed.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "media/asf_header.h"
#include "media/wm_audio_decoder.h"
#include "modules/rd_wma/wma_format_list.h"
#include "modules/skeleton/localized_string.h"
#include "modules/skeleton/stream_reader_base.h"

inline constexpr StreamId kClassWmaReader("VNWMAR  ");
inline constexpr StreamId kClassWmaReaderSource("VNWMAR3 ");
inline constexpr StreamId kClassWmaWriterSettings("VNWMAWC ");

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

class WmaStreamReader final : public StreamReaderBase {
 public:
  WmaStreamReader() = default;

  HRESULT GetAttribute(const char* key, DWORD type, void* value, LONG* size) override;
  HRESULT SetAttribute(const char* key, DWORD type, const void* value, LONG size) override;
  HRESULT SetPosition(IStreamPin* pin, StreamPosition* position) override;
  using StreamReaderBase::SetPosition;
  HRESULT SetState(IStreamPin* pin, LONG state) override;
  HRESULT SelectFormat(LONG index) override;
  HRESULT DetachFile() override;
  HRESULT AttachFile(const char* path) override;
  HRESULT CreateWriterSettings(IStreamObject** out) override { return -1; }

 protected:
  StreamId ClassId() const override { return kClassWmaReader; }
  HRESULT CreateParser(const char* path, StreamRef<IStreamFile>* parser) override;
  std::vector<BYTE> ParserFormat() override;
  bool ReadsDirectly(const WaveFormat&) const override { return false; }
  HRESULT OpenDecoder(WaveFormat* decoded) override;
  bool HasDecoder() const override { return decoder_ != nullptr; }
  void Decode(BYTE* destination, DWORD count, DWORD* read) override;
  HRESULT CodedDuration(StreamPosition* duration) override;
  void CodedSeek(const StreamPosition& request) override;
  std::vector<WaveFormat> OutputFormats(const WaveFormat&) override { return list_.entries; }
  DWORD OutputFlags() const override;
  std::string FormatNameText() override { return codecDescription_; }
  std::string FileInfoText() override { return codecDescription_; }
  std::string FileTypeName() override { return codecName_; }
  StreamId WriterSettingsClass() const override { return kClassWmaWriterSettings; }
  const char* WriterSettingsKey() const override { return ""; }

 private:
  // Writes the edited tags into the file; the file stays as it was when that fails.
  HRESULT WriteTags();
  void ChooseSource(LONG entry);

  std::unique_ptr<vs::media::WmAudioDecoder> decoder_;
  vs::media::AsfHeader header_;
  WmaFormatList list_;
  std::vector<WaveFormat> sourceFormats_;  // the run time's formats, in its order
  WaveFormat source_;                      // what the decoder delivers for the chosen entry
  SampleConverter converter_;
  std::vector<BYTE> work_;
  std::string path_;
  std::string codecName_, codecDescription_;
  DWORD durationMs_ = 0;
  DWORD bitrate_ = 0;
  bool protected_ = false;
  bool seekable_ = false;
  std::mutex tagsLock_;
  WmaTags tags_;
  bool tagsModified_ = false;
  bool tagsRead_ = false;
  LONG chosen_ = 0;
};
