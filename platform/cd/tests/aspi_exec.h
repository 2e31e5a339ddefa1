// One execute request through the layer's ASPI, waited for on its event: what the tests of the layer
// send to a drive.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "cd/aspi.h"
#include "kernel/handles.h"
#include "kernel/sync.h"
#include "kernel/waits.h"

namespace vs::cd::testing {

struct Outcome {
  BYTE status = 0;
  BYTE adapterStatus = 0;
  BYTE targetStatus = 0;
  DWORD transferred = 0;
  std::vector<uint8_t> data;
  uint8_t sense[SENSE_LEN + 2] = {};
};

// `out` is the buffer's content (sent to the device, or what a short answer leaves); else `length`
// bytes of `fill`.
inline Outcome Exec(int adapter, int target, const std::vector<uint8_t>& cdb, BYTE direction, uint32_t length,
                    std::vector<uint8_t> out = {}, uint8_t fill = 0xEE) {
  Outcome outcome;
  outcome.data = out.empty() ? std::vector<uint8_t>(length, fill) : std::move(out);
  SRB_ExecSCSICmd request{};
  request.SRB_Cmd = SC_EXEC_SCSI_CMD;
  request.SRB_HaId = static_cast<BYTE>(adapter);
  request.SRB_Target = static_cast<BYTE>(target);
  request.SRB_Flags = SRB_EVENT_NOTIFY | direction;
  request.SRB_BufLen = length;
  request.SRB_BufPointer = length ? outcome.data.data() : nullptr;
  request.SRB_SenseLen = SENSE_LEN;
  request.SRB_CDBLen = static_cast<BYTE>(cdb.size());
  std::memcpy(request.CDBByte, cdb.data(), cdb.size());
  HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  request.SRB_PostProc = event;
  SendASPI32Command(&request);
  EXPECT_EQ(WaitForSingleObject(event, 10000), WAIT_OBJECT_0);
  CloseHandle(event);
  outcome.status = request.SRB_Status;
  outcome.adapterStatus = request.SRB_HaStat;
  outcome.targetStatus = request.SRB_TargStat;
  outcome.transferred = request.SRB_BufLen;
  std::memcpy(outcome.sense, request.SenseArea, sizeof outcome.sense);
  return outcome;
}

}  // namespace vs::cd::testing
