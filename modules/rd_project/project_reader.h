// The project-format reader "VNVLSR  ": opens a project file like a sound file. Its renderer takes
// the place of a file parser: the whole project is mixed into one stream, converted from the
// render format into the output format a client chose, and pushed packet by packet from the
// reader's worker, or pulled through ISyncReader.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "common/stream/audio_packet.h"
#include "common/stream/stream_attributes.h"
#include "common/stream/stream_reader.h"
#include "common/stream/stream_worker.h"
#include "common/wave/sample_converter.h"
#include "common/wave/stream_format_block.h"
#include "common/wave/wave_format.h"
#include "modules/rd_project/project_renderer.h"
#include "modules/skeleton/localized_string.h"
#include "modules/skeleton/packet_pump.h"
#include "common/stream/stream_node_forwarder.h"
#include "common/stream/stream_object_base.h"
#include "modules/skeleton/stream_parts.h"
#include "modules/skeleton/stream_ref.h"

inline constexpr StreamId kClassProjectReader("VNVLSR  ");

// The module's texts, loaded at registration.
struct ProjectReaderTexts {
  LocalizedString soundFormat{1201, "Sound Format"};
  LocalizedString bits{1202, "Bits"};
  LocalizedString samples{1203, "Samples"};
  LocalizedString tracks{1204, "Tracks"};
  LocalizedString software{1205, "Software"};
  LocalizedString version{1206, "Version"};
};
ProjectReaderTexts& ProjectTexts();

class ProjectReader final : public PumpedReader<IStreamAttributes, ISyncReader> {
 public:
  // Raises CVsSSException when the base stream or the worker can't be had.
  ProjectReader();
  ~ProjectReader() override;

  // IStreamNode
  using PumpedReader::GetOutputFormat;
  HRESULT GetDuration(IStreamPin* pin, StreamPosition* duration) override;
  HRESULT GetPosition(IStreamPin* pin, StreamPosition* position) override;
  HRESULT SetPosition(IStreamPin* pin, StreamPosition* position) override;
  HRESULT AttachFile(const char* path) override;
  HRESULT DetachFile() override;

  // IStreamAttributes
  HRESULT SetAttribute(const char*, DWORD, const void*, LONG) override { return E_FAIL; }
  HRESULT GetAttribute(const char* key, DWORD type, void* value, LONG* size) override;

  // ISyncReader
  HRESULT StartReading() override;
  HRESULT StopReading() override;
  HRESULT GetFormats(const StreamFormat** formats, LONG* count) override;
  HRESULT SelectFormat(LONG index) override;
  const StreamFormat* GetOutputFormat() override { return output_.Get(); }
  HRESULT SetPosition(StreamPosition* position) override { return SetPosition(nullptr, position); }
  HRESULT GetPosition(StreamPosition* position) override { return GetPosition(nullptr, position); }
  HRESULT GetDuration(StreamPosition* duration) override { return GetDuration(nullptr, duration); }
  HRESULT ReadPacket(IAudioPacket* packet) override;

  // The format list of a project (exposed for its table's tests).
  static std::vector<WaveFormat> BuildFormatList(DWORD rate, WORD channels, int dataBits, int projectBits);
  std::string FileInfoText();
  std::string FormatNameText();

 protected:
  StreamId ClassId() const override { return kClassProjectReader; }
  StreamId CategoryId() const override { return kCategoryReader; }
  IStreamObject* FindInterface(const StreamId& id) override;

 private:
  // PacketSource
  bool HasSource() const override { return attached_; }
  bool IsReading() const override { return renderer_.IsRunning(); }
  StreamPosition RunningPacketSize() override { return MakeStreamPosition(kUnitMilliseconds, 200); }
  HRESULT BeginReading(IAudioPacket& packet) override;
  void EndReading(LONG state) override;
  HRESULT Fill(BYTE* data, DWORD capacity, DWORD* produced, int64_t* start) override;

  // Renders up to `count` bytes of the output format into `destination`; 0 or a failure code.
  HRESULT RenderBlock(BYTE* destination, DWORD count, DWORD* produced);
  void PrepareConverter();
  const WaveFormat* OutputWave() const { return output_.Get() ? output_.Get()->Wave() : nullptr; }
  std::string FormatText() const;

  ProjectRenderer renderer_;
  WaveFormat renderFormat_;
  SampleConverter converter_;
  std::vector<BYTE> work_;
  OfferedFormats offered_{*this};
  bool baseTakesList_ = false;
  bool attached_ = false;
};
