// The client interfaces of the buffer modules: "VNBUFI  " is the head of a chain into which a caller
// pushes PCM on its own thread, "VNBUFO  " the end of one from which a caller pulls PCM.
#pragma once

#include "common/stream/stream_object.h"

class WaveFormat;

inline constexpr StreamId kClassBufferIn("VNBUFI  ");
inline constexpr StreamId kClassBufferOut("VNBUFO  ");
inline constexpr StreamId kInterfaceBufferInClient("VNBUFICL");
inline constexpr StreamId kInterfaceBufferOutClient("VNBUFOCL");

// ReadData's answer when nothing was read and the stream has ended.
inline constexpr HRESULT VLS_S_BUFFER_END = static_cast<HRESULT>(0x03EA00D0);

class IBufferInClient : public IStreamObject {
 public:
  // Returns once every byte is delivered, the stream is stopped or a delivery failed; *written
  // holds what was delivered.
  virtual HRESULT WriteData(const void* data, DWORD length, LONG* written) = 0;
  // Delivers the end of the stream; 1 when the stream was stopped and nothing was delivered.
  virtual HRESULT EndOfData() = 0;
  virtual HRESULT SetPcmFormat(LONG rate, LONG bits, LONG channels) = 0;
  // The format of the data that follow; the chain negotiates it anew.
  virtual HRESULT SetWaveFormat(const WaveFormat* format) = 0;

 protected:
  ~IBufferInClient() = default;
};

class IBufferOutClient : public IStreamObject {
 public:
  // Waits for `length` bytes, the end of the data or a stop; 0 while data flow, VLS_S_BUFFER_END
  // with nothing read at the end.
  virtual HRESULT ReadData(void* buffer, DWORD length, DWORD* got) = 0;

 protected:
  ~IBufferOutClient() = default;
};
