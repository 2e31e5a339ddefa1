// The CD track reader "VNCDAR  ": opens "X:\Track03.cda", a sector range or a track range of the
// disc in drive X through the rip helper, and pushes its CD-DA sectors, read 27 at a time, as
// 44.1 kHz 16-bit stereo PCM from the reader's worker. The path's file is never read.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "common/cd/cd_rip.h"
#include "common/stream/audio_packet.h"
#include "common/stream/stream_attributes.h"
#include "common/stream/stream_node_forwarder.h"
#include "common/stream/stream_object_base.h"
#include "common/stream/stream_reader.h"
#include "common/stream/stream_worker.h"
#include "common/wave/stream_format_block.h"
#include "common/wave/wave_format.h"
#include "modules/rd_cda/cd_rip_host.h"
#include "modules/rd_cda/cda_path.h"
#include "modules/skeleton/packet_pump.h"
#include "modules/skeleton/stream_parts.h"
#include "modules/skeleton/stream_ref.h"

inline constexpr StreamId kClassCdaReader("VNCDAR  ");

class CdaStreamReader final : public PumpedReader<IStreamAttributes> {
 public:
  static constexpr int kSectorsPerRead = 27;
  static constexpr DWORD kSectorBytes = 2352;
  static constexpr int kReadAttempts = 5;

  // Loads the rip helper from this module's own folder. Raises CVsSSException when the base
  // stream or the worker can't be had; a helper that fails to load leaves a reader that opens
  // nothing.
  CdaStreamReader();
  ~CdaStreamReader() override;

  // IStreamNode
  HRESULT GetDuration(IStreamPin* pin, StreamPosition* duration) override;
  HRESULT GetPosition(IStreamPin* pin, StreamPosition* position) override;
  HRESULT SetPosition(IStreamPin* pin, StreamPosition* position) override;
  // IStreamReader
  HRESULT AttachFile(const char* path) override;
  HRESULT DetachFile() override { return S_OK; }

  // IStreamAttributes
  HRESULT SetAttribute(const char*, DWORD, const void*, LONG) override { return E_FAIL; }
  HRESULT GetAttribute(const char* key, DWORD type, void* value, LONG* size) override;

 protected:
  StreamId ClassId() const override { return kClassCdaReader; }
  StreamId CategoryId() const override { return kCategoryReader; }
  IStreamObject* FindInterface(const StreamId& id) override;

 private:
  // PacketSource: the range needs nothing opened; a run reads from where the reader was placed.
  bool HasSource() const override { return true; }
  bool IsReading() const override { return reading_; }
  StreamPosition RunningPacketSize() override { return MakeStreamPosition(kUnitMilliseconds, 200); }
  HRESULT BeginReading(IAudioPacket& packet) override;
  void EndReading(LONG) override { reading_ = false; }
  HRESULT Fill(BYTE* data, DWORD capacity, DWORD* produced, int64_t* start) override;
  void Taken(int64_t bytes) override;

  // Up to `length` bytes of the range into `destination`; 0, or 0x83EA000A when a block fails
  // five reads. Runs under the lock.
  HRESULT ReadPcm(BYTE* destination, DWORD length, DWORD* produced);
  HRESULT OpenRequest(const CdaRequest& request);

  CdRipHost host_;
  CdRipModule* cdRip_ = nullptr;  // one reference, ours
  CdRipDrive* drive_ = nullptr;   // owned by cdRip_
  WaveFormat wave_;
  std::vector<BYTE> sectorBuffer_;
  DWORD bufPos_ = 0;
  DWORD bufLeft_ = 0;
  uint32_t startLba_ = 0;
  uint32_t endLba_ = 0;  // exclusive
  uint32_t currentLba_ = 0;
  uint8_t trackMode_ = 0;
  uint32_t blockSize_ = 0;  // the drive's, for the record
  uint64_t position_ = 0;   // sample frames
  bool reading_ = false;    // a run's packets are being filled
};
