// The source info "VNSINF  ": typed access to the tags and format facts of a source object through
// its attribute interface. Getters answer their empty value (0, empty text, or the stated default)
// when no source is set or the source does not answer.
#pragma once

#include <string>

#include "common/stream/stream_object.h"

inline constexpr StreamId kClassSourceInfo("VNSINF  ");

class ISourceInfo : public IStreamObject {
 public:
  // 1 when the source answers "TitleName" as text.
  virtual LONG HasTitle() = 0;
  virtual uint64_t GetSourceType() = 0;
  virtual HRESULT SetTitle(const char* text) = 0;
  virtual HRESULT SetArtist(const char* text) = 0;
  virtual HRESULT SetAlbum(const char* text) = 0;
  virtual HRESULT SetYear(LONG year) = 0;
  // The comment, then the track number.
  virtual HRESULT SetComment(const char* text, LONG track) = 0;
  virtual HRESULT SetGenreCode(LONG code) = 0;
  // Without a title, the file name without folder and extension.
  virtual void GetTitle(std::string& title) = 0;
  // Buffer forms copy at most length - 1 characters, always terminated; they return the length copied.
  virtual LONG GetTitle(char* buffer, LONG length) = 0;
  virtual void GetArtist(std::string& artist) = 0;
  virtual LONG GetArtist(char* buffer, LONG length) = 0;
  virtual void GetAlbum(std::string& album) = 0;
  virtual LONG GetAlbum(char* buffer, LONG length) = 0;
  virtual LONG GetYear() = 0;
  virtual void GetComment(std::string& comment) = 0;
  virtual LONG GetComment(char* buffer, LONG length) = 0;
  virtual LONG GetTrackNumber() = 0;
  // 255 when the source does not answer.
  virtual LONG GetGenreCode() = 0;
  virtual LONG GetTitleMaxLength() = 0;
  virtual LONG GetArtistMaxLength() = 0;
  virtual LONG GetAlbumMaxLength() = 0;
  virtual LONG GetCommentMaxLength() = 0;
  virtual LONG GetMpegVersion() = 0;
  virtual LONG GetMpegLayer() = 0;
  virtual LONG GetBitrate() = 0;
  virtual LONG GetSamplerate() = 0;
  virtual LONG GetBitPerSample() = 0;
  virtual LONG GetChannels() = 0;
  virtual LONG GetMpegChannelMode() = 0;
  virtual LONG GetProtection() = 0;
  virtual LONG GetMpegPrivate() = 0;
  virtual LONG GetCopyright() = 0;
  virtual LONG GetMpegOriginal() = 0;
  virtual LONG GetTypeVBR() = 0;
  virtual LONG GetDuration() = 0;
  virtual LONG GetFileSize() = 0;
  // String forms leave the string as it was when the source does not answer.
  virtual void GetFormatType(std::string& text) = 0;
  virtual LONG GetFormatType(char* buffer, LONG length) = 0;
  virtual void GetFormatName(std::string& text) = 0;
  virtual LONG GetFormatName(char* buffer, LONG length) = 0;
  virtual LONG Reserved() = 0;
  // Releases what was held and keeps the new source (or none).
  virtual void SetSource(IStreamObject* source) = 0;

 protected:
  ~ISourceInfo() = default;
};
