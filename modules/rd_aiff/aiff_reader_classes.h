// The AIFF reader module's classes: the reader "VNAIFR  ", its file parser "VNAIFFR " and the
// module's channel-table object "VNDEFPRM" for the reader's speaker tables.
#pragma once

#include <memory>

#include "common/pipe/channel_remap.h"
#include "modules/aiff_format/aiff_channel_tables.h"
#include "modules/aiff_format/aiff_header.h"
#include "modules/pcm_reader/decoding_reader.h"
#include "modules/pcm_reader/sound_file_parser.h"

// The trailing blanks are part of the id, which is eight characters long like the others.
inline constexpr StreamId kClassAiffReader("VNAIFR  ");
inline constexpr StreamId kClassAiffParser("VNAIFFR ");
// This module registers no such class; the reader only names it, through WriterSettingsClass, as
// the settings that go with its files.
inline constexpr StreamId kClassAiffWriterSettings("VNAIFWC ");

// The first call builds the shared tables. A pointer from here must not be used after
// DestroyAiffReaderTables, which deletes them.
IDefaultParams* AiffReaderTables();
void DestroyAiffReaderTables();

class AiffFileParser final : public SoundFileParser {
 public:
  AiffFileParser() = default;
  HRESULT QueryInterface(DWORD idLo, DWORD idHi, void** out) override;
  // The COMM chunk's frame count.
  uint32_t SampleFrames() const { return info_.frames; }
  const AiffFileInfo& Info() const { return info_; }

 protected:
  StreamId ClassId() const override { return kClassAiffParser; }
  HRESULT Walk(IStreamFile& file) override;

 private:
  // Filled by Walk, so the frame count and the other details mean something only after a
  // successful attach.
  AiffFileInfo info_;
};

class AiffStreamReader final : public DecodingReader {
 public:
  AiffStreamReader();

 protected:
  StreamId ClassId() const override { return kClassAiffReader; }
  IStreamObject* FindInterface(const StreamId& id) override;
  HRESULT CreateParser(const char* path, StreamRef<IStreamFile>* parser) override;
  std::vector<BYTE> ParserFormat() override;
  HRESULT DecodedFormat(WaveFormat* decoded) override;
  // DecodeBlock returns as many bytes as it converts, so file and stream frames have the same
  // size: 100 frames of 24-bit stereo are 600 bytes.
  DWORD FileBytesFor(DWORD frames) const override { return frames * FileFormat().BlockAlign(); }
  size_t DecodeBlock(const uint8_t* in, size_t bytes, uint8_t* out) override;
  void DecoderSeeked() override;
  std::string FormatTypeText() override { return "PCM"; }
  std::string FormatNameText() override;
  std::string FileInfoText() override;
  std::string FileTypeName() override { return "Macintosh AIFF"; }
  StreamId WriterSettingsClass() const override { return kClassAiffWriterSettings; }
  const char* WriterSettingsKey() const override { return "AIFF_Format"; }

 private:
  // Set only for 3 to 6 channels with a usable speaker table; while null, DecodeBlock leaves the
  // channel order alone.
  std::unique_ptr<ChannelRemap> remap_;
};
