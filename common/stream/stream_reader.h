// The interfaces of reader objects (category "VNREAD  "): the stream interface with the file
// operations, the writer settings that describe a reader's file, and the synchronous pull of packets.
#pragma once

#include "common/stream/stream_node.h"

class IAudioPacket;

inline constexpr StreamId kInterfaceFileInfo("VNFINFO ");
inline constexpr StreamId kInterfaceSyncReader("VNSYNCR ");

class IStreamReader : public IStreamNode {
 public:
  // Opens the named file for reading and builds its format list: 0 or a failure code.
  virtual HRESULT AttachFile(const char* path) = 0;
  // Lets the file go; the formats stay. 0.
  virtual HRESULT DetachFile() = 0;

 protected:
  ~IStreamReader() = default;
};

class IFileInfo : public IStreamObject {
 public:
  // A new settings container of the writer of this file type, holding the file's format (count
  // 1 in *out): 0, or -1 when it can't be had.
  virtual HRESULT CreateWriterSettings(IStreamObject** out) = 0;

 protected:
  ~IFileInfo() = default;
};

class ISyncReader : public IStreamObject {
 public:
  virtual HRESULT AttachFile(const char* path) = 0;
  virtual HRESULT DetachFile() = 0;
  // Opens the file and places it at the current position.
  virtual HRESULT StartReading() = 0;
  virtual HRESULT StopReading() = 0;
  virtual HRESULT GetFormats(const StreamFormat** formats, LONG* count) = 0;
  virtual HRESULT SelectFormat(LONG index) = 0;
  virtual const StreamFormat* GetOutputFormat() = 0;
  virtual HRESULT SetPosition(StreamPosition* position) = 0;
  virtual HRESULT GetPosition(StreamPosition* position) = 0;
  virtual HRESULT GetDuration(StreamPosition* duration) = 0;
  // Fills the packet from the current place of the file; an empty packet with the end mark at the
  // end. The position is not moved.
  virtual HRESULT ReadPacket(IAudioPacket* packet) = 0;

 protected:
  ~ISyncReader() = default;
};
