// The AU reader module's classes: the reader "VNAUR   " and its file parser "VNAUFR  ".
#pragma once

#include "common/codec/g721.h"
#include "modules/au_format/au_format.h"
#include "modules/pcm_reader/decoding_reader.h"
#include "modules/pcm_reader/sound_file_parser.h"

inline constexpr StreamId kClassAuReader("VNAUR   ");
inline constexpr StreamId kClassAuParser("VNAUFR  ");
inline constexpr StreamId kClassAuWriterSettings("VNAUWC  ");

// Created by class id from the reader, which then casts it back to this type to reach the header.
class AuFileParser final : public SoundFileParser {
 public:
  AuFileParser() = default;
  HRESULT QueryInterface(DWORD idLo, DWORD idHi, void** out) override;
  // Filled by Walk, so its values mean something only after a successful attach.
  const au::Header& Header() const { return header_; }

 protected:
  StreamId ClassId() const override { return kClassAuParser; }
  HRESULT Walk(IStreamFile& file) override;

 private:
  au::Header header_;
};

// The base class drives the reading and calls these overrides; they depend on encoding_ and
// channels_, which CreateParser sets.
class AuStreamReader final : public DecodingReader {
 public:
  AuStreamReader();

  HRESULT GetAttribute(const char* key, DWORD type, void* value, LONG* size) override;
  HRESULT CreateWriterSettings(IStreamObject** out) override;

 protected:
  StreamId ClassId() const override { return kClassAuReader; }
  HRESULT CreateParser(const char* path, StreamRef<IStreamFile>* parser) override;
  std::vector<BYTE> ParserFormat() override;
  HRESULT DecodedFormat(WaveFormat* decoded) override;
  DWORD FileBytesFor(DWORD frames) const override;
  size_t DecodeBlock(const uint8_t* in, size_t bytes, uint8_t* out) override;
  HRESULT CodedDuration(StreamPosition* duration) override;
  void CodedSeek(const StreamPosition& request) override;
  std::string FormatTypeText() override;
  std::string FormatNameText() override;
  std::string FileTypeName() override { return "Sun/NeXT Audio"; }
  // Class and key must match what CreateWriterSettings makes and fills: the same container class,
  // with the decoded format under "Au_Format".
  StreamId WriterSettingsClass() const override { return kClassAuWriterSettings; }
  const char* WriterSettingsKey() const override { return "Au_Format"; }

 private:
  // Frames of the header's data size.
  uint64_t Frames() const;

  // Both are copied from the parser's header at open and stay 0 until then, which Frames treats as
  // an empty file.
  uint32_t encoding_ = 0;
  uint32_t channels_ = 0;
  // Kept between DecodeBlock calls because G.721 decodes each sample from the ones before it;
  // clearing them between blocks would distort the sound.
  G721State states_[2] = {};
};
