// The design every reader module stands on: a stream object that opens a file through a file
// parser of the stream manager, offers the decoded sound as a list of output formats and pushes it
// packet by packet from its own worker thread into the next stream of a chain. A concrete reader
// supplies the parser, the decoder of formats it can't read directly, and its texts.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/results.h"
#include "common/stream/audio_packet.h"
#include "common/stream/stream_attributes.h"
#include "common/stream/stream_file.h"
#include "common/stream/stream_reader.h"
#include "common/stream/stream_worker.h"
#include "common/wave/sample_converter.h"
#include "common/wave/stream_format_block.h"
#include "common/wave/wave_format.h"
#include "common/stream/stream_node_forwarder.h"
#include "common/stream/stream_object_base.h"
#include "modules/skeleton/packet_pump.h"
#include "modules/skeleton/stream_parts.h"
#include "modules/skeleton/stream_ref.h"

class StreamReaderBase : public PumpedReader<IStreamAttributes, IFileInfo, ISyncReader> {
 public:
  // IStreamNode
  using PumpedReader::GetOutputFormat;
  HRESULT GetDuration(IStreamPin* pin, StreamPosition* duration) override;
  HRESULT GetPosition(IStreamPin* pin, StreamPosition* position) override;
  HRESULT SetPosition(IStreamPin* pin, StreamPosition* position) override;
  // IStreamReader and ISyncReader
  HRESULT AttachFile(const char* path) override;
  HRESULT DetachFile() override;

  // IStreamAttributes
  HRESULT SetAttribute(const char* key, DWORD type, const void* value, LONG size) override;
  HRESULT GetAttribute(const char* key, DWORD type, void* value, LONG* size) override;

  // IFileInfo
  HRESULT CreateWriterSettings(IStreamObject** out) override;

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

  // The format list a decoded format gives (exposed for its table's tests).
  static std::vector<WaveFormat> BuildFormatList(const WaveFormat& decoded);
  // Rate, channels and block align that no reader can take: zero or more than 32 channels, a zero
  // rate or one above kMaxSampleRate, a block align that does not hold the samples of a linear format.
  static bool IsConsistent(const WaveFormat& format);
  // Twice the highest rate real equipment records: a higher one is a damaged header, and it would
  // size 200 ms packets beyond any memory.
  static constexpr DWORD kMaxSampleRate = 1536000;

 protected:
  // Construction: the base stream with one output pin, the worker. Raises CVsSSException.
  StreamReaderBase();
  ~StreamReaderBase() override;

  StreamId CategoryId() const override { return kCategoryReader; }
  IStreamObject* FindInterface(const StreamId& id) override;

  // ---- Hooks of the concrete reader ----
  // Creates the module's file parser and attaches it to `path` (counted into *parser).
  virtual HRESULT CreateParser(const char* path, StreamRef<IStreamFile>* parser) = 0;
  // The file's format bytes, once the parser is open.
  virtual std::vector<BYTE> ParserFormat() = 0;
  // Whether the file's format is read without a decoder.
  virtual bool ReadsDirectly(const WaveFormat& format) const = 0;
  // Sets up the decoder of a format not read directly; its output format into *decoded.
  virtual HRESULT OpenDecoder(WaveFormat* decoded) { return VLS_E_NO_DECODER; }
  virtual bool HasDecoder() const { return false; }
  // Fills `destination` with up to `count` decoded bytes; raises CVsSSException. Runs under the lock.
  virtual void Decode(BYTE* destination, DWORD count, DWORD* read) {}
  // The formats offered for a decoded format, best first; an empty list refuses the file.
  virtual std::vector<WaveFormat> OutputFormats(const WaveFormat& decoded) { return BuildFormatList(decoded); }
  // The flags of the offered formats.
  virtual DWORD OutputFlags() const { return kStreamFormatCanSeek; }
  // Duration and seek of formats that are neither PCM nor float.
  virtual HRESULT CodedDuration(StreamPosition* duration);
  virtual void CodedSeek(const StreamPosition& request);
  // The file was placed anew: the decoder drops what it holds of the old place.
  virtual void DecoderSeeked() {}
  // Texts of the attribute table.
  virtual std::string FormatTypeText() { return {}; }
  virtual std::string FormatNameText() { return {}; }
  virtual std::string FileInfoText() { return {}; }
  virtual std::string FileTypeName() = 0;
  // The settings container of the writer of this file type, and its format key.
  virtual StreamId WriterSettingsClass() const = 0;
  virtual const char* WriterSettingsKey() const = 0;

  // ---- State the hooks use ----
  IStreamFile* Parser() const { return file_.Get(); }
  const WaveFormat& FileFormat() const { return fileFormat_; }
  const std::vector<BYTE>& FileFormatBytes() const { return fileFormatBytes_; }
  const WaveFormat* OutputWave() const { return output_.Get() ? output_.Get()->Wave() : nullptr; }
  DWORD DataSize() const { return dataSize_; }
  std::vector<BYTE>& WorkBuffer() { return work_; }
  DWORD& Pending() { return pending_; }
  void SetPositionFrames(uint64_t frames) { position_ = frames; }

 private:
  // PacketSource
  bool HasSource() const override { return static_cast<bool>(file_); }
  bool IsReading() const override { return file_->IsOpen(); }
  // 200 ms, or the whole file when it holds less.
  StreamPosition RunningPacketSize() override;
  HRESULT BeginReading(IAudioPacket& packet) override;
  void EndReading(LONG) override;
  HRESULT Fill(BYTE* data, DWORD capacity, DWORD* produced, int64_t* start) override;
  void Taken(int64_t bytes) override;
  void BeforeSyncRead() override;

  void ReadData(BYTE* destination, DWORD count, DWORD* read);
  void PrepareConverter();
  HRESULT OpenForReading();
  void ReleaseFile();
  HRESULT CopyText(const std::string& text, DWORD type, void* value, LONG* size);

  StreamRef<IStreamFile> file_;
  StreamRef<IStreamAttributes> attributes_;
  std::vector<BYTE> work_;
  DWORD pending_ = 0;
  SampleConverter converter_;
  WaveFormat fileFormat_;
  std::vector<BYTE> fileFormatBytes_;  // the whole record with its extension, at least 40 bytes
  bool hasFileFormat_ = false;
  uint64_t position_ = 0;
  DWORD dataSize_ = 0;
  OfferedFormats offered_{*this};
  bool baseTakesList_ = false;
};
