// The multiplexer of the MPEG muxer: queues of elementary-stream chunks with their access-unit
// stamps in, fixed-size packets of an MPEG-1 system stream or an MPEG-2 program stream out. It does
// no input or output itself; one lock guards it for every operation.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "kernel/types.h"

// One access unit (picture or audio frame) that begins in a chunk; times in 100 ns.
struct AccessUnitStamp {
  uint32_t offset = 0;
  int64_t pts = 0;
  int64_t dts = 0;
};
using StampList = std::vector<AccessUnitStamp>;

// A finished packet: the first `size` bytes of `bytes`.
struct MuxPacket {
  uint32_t size = 0;
  std::unique_ptr<BYTE[]> bytes;
};
using PacketList = std::vector<MuxPacket>;

struct MuxChunk {
  uint32_t remaining = 0;
  uint32_t total = 0;
  std::unique_ptr<BYTE[]> bytes;
  std::deque<AccessUnitStamp> stamps;
};

class IStreamMuxer {
 public:
  virtual ~IStreamMuxer() = default;
  virtual void SetPacketSize(uint32_t size) = 0;
  virtual void SetPacketsPerPack(uint32_t count) = 0;
  // False when no mux rate follows from the rates (both 0).
  virtual bool Start(double audioBitRate, double videoBitRate) = 0;
  virtual bool AddAudio(const BYTE* bytes, uint32_t count, const StampList& stamps) = 0;
  virtual bool AddVideo(const BYTE* bytes, uint32_t count, const StampList& stamps) = 0;
  // Appends every packet that is ready; after both streams ended and were written, the end code.
  virtual bool Multiplex(PacketList& packets) = 0;
  virtual void SetAudioEnded() = 0;
  virtual void SetVideoEnded() = 0;
  virtual bool IsVideoEnded() = 0;
  virtual bool IsAudioEnded() = 0;
  // An input may queue while what it queued so far is no more than kMostLead of stream time ahead
  // of the other input's, or the other has ended: the interleaving then holds however late either
  // source delivers.
  virtual bool CanAcceptVideo() = 0;
  virtual bool CanAcceptAudio() = 0;
  // Waits until the acceptance test passes or `cancelled` is true; false when cancelled.
  virtual bool WaitToAccept(bool video, const std::function<bool()>& cancelled) = 0;
};

class StreamMuxerBase : public IStreamMuxer {
 public:
  void SetPacketSize(uint32_t size) override;
  void SetPacketsPerPack(uint32_t count) override;
  bool Start(double audioBitRate, double videoBitRate) override;
  bool AddAudio(const BYTE* bytes, uint32_t count, const StampList& stamps) override;
  bool AddVideo(const BYTE* bytes, uint32_t count, const StampList& stamps) override;
  bool Multiplex(PacketList& packets) override;
  void SetAudioEnded() override;
  void SetVideoEnded() override;
  bool IsVideoEnded() override;
  bool IsAudioEnded() override;
  bool CanAcceptVideo() override;
  bool CanAcceptAudio() override;
  bool WaitToAccept(bool video, const std::function<bool()>& cancelled) override;

  // Stream time, in 100 ns, that one input may queue ahead of the other.
  static constexpr int64_t kMostLead = 5000000;

  // Read-outs for tests.
  uint32_t MuxRateField() const { return muxRateField_; }
  uint64_t ClockStep() const { return clockStep_; }

  // A 33-bit time stamp with its 4-bit prefix and marker bits (5 bytes).
  static void PutStamp(BYTE* out, BYTE prefix, uint64_t ticks);

 protected:
  enum class Choice { kNone, kVideo, kAudio };

  // Layout: the clock's ticks per second (90 kHz or 27 MHz), its ticks per 100 ns unit, and the
  // 90 kHz stamp of a time in 100 ns.
  virtual double ClockHz() const = 0;
  virtual double ClockPerUnit() const = 0;
  virtual uint64_t Stamp90k(int64_t time) const = 0;
  virtual uint32_t PackHeaderSize() const = 0;
  virtual void WritePackHeader(BYTE* out) = 0;
  virtual void WriteSystemHeader(BYTE* out) = 0;
  // A packet into `space` bytes at `out`; returns the bytes used.
  virtual uint32_t WritePacket(bool video, BYTE* out, uint32_t space) = 0;
  bool CanAcceptVideoLocked() const { return audioEnded_ || videoQueued_ <= audioQueued_ + kMostLead; }
  bool CanAcceptAudioLocked() const { return videoEnded_ || audioQueued_ <= videoQueued_ + kMostLead; }
  // Bytes of a unit that a packet must hold for the unit to count as begun there.
  virtual uint32_t UnitHeaderBytes(bool) const { return 1; }

  Choice ChooseQueue() const;
  // Fills up to `capacity` payload bytes from the queue; the first stamp met is the packet's.
  uint32_t FillPayload(bool video, BYTE* out, uint32_t capacity, bool* stamped, AccessUnitStamp* stamp);
  static uint64_t Queued(const std::deque<MuxChunk>& queue);
  // 100 ns to 90 kHz in integers: a product in doubles can fall a hair below a whole tick and
  // truncate to the one before.
  static uint64_t Ticks90k(int64_t time) { return time > 0 ? static_cast<uint64_t>(time) * 9 / 1000 : 0; }

  std::mutex lock_;
  std::condition_variable progress_;
  std::deque<MuxChunk> audio_;
  std::deque<MuxChunk> video_;
  bool audioEnded_ = false;
  bool videoEnded_ = false;
  bool endCodeWritten_ = false;
  double audioBitRate_ = 0;
  double videoBitRate_ = 0;
  double muxByteRate_ = 0;
  double ta_ = 0;
  double tv_ = 0;
  // The last stamp queued: the audio PTS and the video DTS, in 100 ns.
  int64_t audioQueued_ = 0;
  int64_t videoQueued_ = 0;
  uint32_t muxRate_ = 0;  // M, in units of 50 bytes per second
  uint32_t muxRateField_ = 0;
  uint32_t packetSize_ = 2048;
  uint32_t packetsPerPack_ = 16;
  uint32_t packetCounter_ = 0;
  uint64_t clockStep_ = 0;
  double clock_ = 0;
};

class Mpeg1SystemMuxer : public StreamMuxerBase {
 protected:
  double ClockHz() const override { return 90000; }
  double ClockPerUnit() const override { return 0.009; }
  uint64_t Stamp90k(int64_t time) const override { return Ticks90k(time); }
  uint32_t PackHeaderSize() const override { return 12; }
  void WritePackHeader(BYTE* out) override;
  void WriteSystemHeader(BYTE* out) override;
  uint32_t WritePacket(bool video, BYTE* out, uint32_t space) override;
};

class Mpeg2ProgramMuxer : public StreamMuxerBase {
 public:
  // Decode-time offset, in 90 kHz ticks, on every PTS and DTS: the decoder's 0.2 s of buffer.
  static constexpr int64_t kDecodeOffset = 18000;
  void SetAc3Audio() { ac3_ = true; }
  // A 27 MHz clock reference: 33-bit base, 9-bit extension, marker bits (6 bytes).
  static void PutScr27(BYTE* out, uint64_t ticks);

 protected:
  double ClockHz() const override { return 27000000; }
  double ClockPerUnit() const override { return 1e-7 * 27000000; }
  uint64_t Stamp90k(int64_t time) const override { return Ticks90k(time) + kDecodeOffset; }
  uint32_t PackHeaderSize() const override { return 14; }
  void WritePackHeader(BYTE* out) override;
  void WriteSystemHeader(BYTE* out) override;
  uint32_t WritePacket(bool video, BYTE* out, uint32_t space) override;
  uint32_t UnitHeaderBytes(bool video) const override;

 private:
  bool ac3_ = false;
};
