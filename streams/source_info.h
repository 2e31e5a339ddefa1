// The source info object "VNSINF  ".
#pragma once

#include "common/stream/source_info_interface.h"
#include "common/stream/stream_attributes.h"
#include "common/stream/stream_object_base.h"

// A view over another stream object's attributes: it holds counted references to the source and
// its attribute interface, and turns each getter or setter into one or two attribute calls.
// SetSource decides what the rest of the object talks to, and may be called again to switch
// sources.
class SourceInfo final : public StreamObjectBase<ISourceInfo> {
 public:
  SourceInfo() = default;

  // The factory of "VNSINF  ".
  static HRESULT Create(DWORD idLo, DWORD idHi, void** out);

  // "VNSINF  " itself, "VNATTR  " the source's attributes, "VNREAD  " the source; E_FAIL otherwise.
  HRESULT QueryInterface(DWORD idLo, DWORD idHi, void** out) override;

  // 1 when the source answers the title key, 0 otherwise; the file name doesn't count.
  LONG HasTitle() override;
  uint64_t GetSourceType() override;
  HRESULT SetTitle(const char* text) override;
  HRESULT SetArtist(const char* text) override;
  HRESULT SetAlbum(const char* text) override;
  HRESULT SetYear(LONG year) override;
  // Writes two attributes, the comment and the track number.
  HRESULT SetComment(const char* text, LONG track) override;
  HRESULT SetGenreCode(LONG code) override;
  // Falls back to the file's base name, so a title may be returned although HasTitle says 0.
  void GetTitle(std::string& title) override;
  // The buffer getters return the characters copied without the terminator, and 0 for a null
  // buffer or a length of 0 or less.
  LONG GetTitle(char* buffer, LONG length) override;
  void GetArtist(std::string& artist) override;
  LONG GetArtist(char* buffer, LONG length) override;
  void GetAlbum(std::string& album) override;
  LONG GetAlbum(char* buffer, LONG length) override;
  LONG GetYear() override;
  void GetComment(std::string& comment) override;
  LONG GetComment(char* buffer, LONG length) override;
  LONG GetTrackNumber() override;
  // 255 when not answered; the other integer getters give 0.
  LONG GetGenreCode() override;
  LONG GetTitleMaxLength() override;
  LONG GetArtistMaxLength() override;
  LONG GetAlbumMaxLength() override;
  LONG GetCommentMaxLength() override;
  LONG GetMpegVersion() override;
  LONG GetMpegLayer() override;
  LONG GetBitrate() override;
  LONG GetSamplerate() override;
  LONG GetBitPerSample() override;
  LONG GetChannels() override;
  LONG GetMpegChannelMode() override;
  LONG GetProtection() override;
  LONG GetMpegPrivate() override;
  LONG GetCopyright() override;
  LONG GetMpegOriginal() override;
  LONG GetTypeVBR() override;
  LONG GetDuration() override;
  LONG GetFileSize() override;
  void GetFormatType(std::string& text) override;
  LONG GetFormatType(char* buffer, LONG length) override;
  void GetFormatName(std::string& text) override;
  LONG GetFormatName(char* buffer, LONG length) override;
  LONG Reserved() override;
  // Adds its own reference, so the caller keeps the one it has. Null detaches.
  void SetSource(IStreamObject* source) override;

 private:
  StreamId ClassId() const override { return kClassSourceInfo; }
  IStreamObject* FindInterface(const StreamId& id) override;
  // Drops both references through the same path as a change of source.
  void ReleaseContents() override { SetSource(nullptr); }

  // Private, so outside code cannot delete the object or put one on the stack.
  ~SourceInfo() = default;
  HRESULT SetText(const char* key, const char* text);
  HRESULT SetInt(const char* key, LONG value);
  LONG Int(const char* key, LONG fallback = 0);
  // False when the key is not answered as text.
  bool Text(const char* key, std::string& text);
  // The text copied, terminated, into the buffer; false (buffer emptied) when not answered.
  bool Text(const char* key, char* buffer, LONG length, LONG& copied);
  // The base name of "FileName".
  std::string FileTitle();

  // Null without a source or when the source offers no attributes; owned separately from source_.
  IStreamAttributes* attributes_ = nullptr;
  IStreamObject* source_ = nullptr;
};
