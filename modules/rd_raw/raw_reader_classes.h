// The RAW reader module's classes: the reader "VNRAWR  " and its file parser "VNRAWFR ". A raw file
// says nothing about its samples: the reader is told their layout by its dialog, by a RAW writer's
// settings container, or, before either, by the RAW writer's last settings in the profile.
#pragma once

#include <string>

#include "common/stream/raw_reader.h"
#include "modules/pcm_reader/decoding_reader.h"
#include "modules/pcm_reader/sound_file_parser.h"
#include "modules/raw_format/raw_settings.h"
#include "modules/skeleton/dialogs/page_dialog.h"

inline constexpr StreamId kClassRawReader("VNRAWR  ");
inline constexpr StreamId kClassRawParser("VNRAWFR ");
inline constexpr StreamId kClassRawWriterSettings("VNRAWWC ");

raw::Words RawReaderWords();

class RawFileParser final : public SoundFileParser {
 public:
  RawFileParser() = default;
  HRESULT QueryInterface(DWORD idLo, DWORD idHi, void** out) override;
  // The layout the sound is read with; Recompute derives the data size and format from it.
  void SetLayout(const raw::RawLayout& layout, uint16_t tag) {
    layout_ = layout;
    tag_ = tag;
  }
  void Recompute();
  uint64_t FrameCount() const { return frames_; }

 protected:
  StreamId ClassId() const override { return kClassRawParser; }
  HRESULT Walk(IStreamFile& file) override;

 private:
  raw::RawLayout layout_;
  uint16_t tag_ = 1;
  uint64_t fileSize_ = 0;
  uint64_t frames_ = 0;
};

class RawStreamReader final : public DecodingReader, public IRawFormatDialog, public IRawWriterSettings {
 public:
  RawStreamReader();

  LONG AddRef() override { return DecodingReader::AddRef(); }
  LONG Release() override { return DecodingReader::Release(); }
  HRESULT QueryInterface(DWORD idLo, DWORD idHi, void** out) override { return DecodingReader::QueryInterface(idLo, idHi, out); }
  uint64_t GetClassId() override { return DecodingReader::GetClassId(); }
  void Destroy(DWORD flags) override { DecodingReader::Destroy(flags); }

  HRESULT AttachFile(const char* path) override;
  // Dialog 2602, modal: 1 after OK (the layout applied), 2 after Cancel.
  LONG ShowFormatDialog(HWND__* parent) override;
  // The colour keys set the dialog's colours when the parser's attributes don't take the key.
  HRESULT SetAttribute(const char* key, DWORD type, const void* value, LONG size) override;
  HRESULT ApplyWriterSettings(IStreamObject* settings) override;
  HRESULT CreateWriterSettings(IStreamObject** out) override;

  // The dialog's logic over the reader's layout; OK in it applies the layout.
  raw::LayoutDialog OpenLayoutDialog();
  HRESULT ApplyLayout();

  const raw::RawLayout& Layout() const { return layout_; }
  uint16_t Tag() const { return tag_; }

 protected:
  StreamId ClassId() const override { return kClassRawReader; }
  IStreamObject* FindInterface(const StreamId& id) override;
  HRESULT CreateParser(const char* path, StreamRef<IStreamFile>* parser) override;
  std::vector<BYTE> ParserFormat() override;
  HRESULT DecodedFormat(WaveFormat* decoded) override;
  DWORD FileBytesFor(DWORD frames) const override;
  size_t DecodeBlock(const uint8_t* in, size_t bytes, uint8_t* out) override;
  HRESULT CodedDuration(StreamPosition* duration) override;
  void CodedSeek(const StreamPosition& request) override;
  // 32 bits under tag 1 are integers too.
  std::string FormatTypeText() override { return tag_ == 1 && layout_.channels <= 2 ? "PCM" : ""; }
  std::string FormatNameText() override;
  std::string FileTypeName() override { return "Raw"; }
  StreamId WriterSettingsClass() const override { return kClassRawWriterSettings; }
  const char* WriterSettingsKey() const override { return "RAW_Format"; }

 private:
  raw::Layout SampleLayout() const { return {tag_, layout_.bits, layout_.dataType, layout_.orderType}; }
  uint32_t FrameBytes() const { return SampleLayout().StorageBytes() * layout_.channels; }

  static INT_PTR DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

  raw::RawLayout layout_;
  uint16_t tag_ = 0;  // 0 until the layout is first known
  std::string path_;
  page_dialog::Colours colours_;
  page_dialog::KeptBrush brush_;
  // The logic of the dialog while it is shown.
  raw::LayoutDialog* shown_ = nullptr;
};
