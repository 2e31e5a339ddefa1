// The ASPI entry points, the drive letters and the volume hold over the device table.
#include "cd/aspi.h"

#include <algorithm>
#include <cstring>

#include "cd/device_control.h"
#include "cd/device_table.h"
#include "cd/pass_through.h"
#include "cd/volumes.h"
#include "kernel/errors.h"
#include "kernel/files.h"
#include "kernel/handles.h"
#include "kernel/sync.h"

namespace vs::cd {

namespace {

// The complete list of opcodes let through; a value that is not here is refused. The search is
// linear, so the order does not matter.
constexpr uint8_t kAllowed[] = {0x00, 0x12, 0x15, 0x1A, 0x43, 0x46, 0x51, 0x5A, 0xAC, 0xB6, 0xBB, 0xBE};

// Both statuses are stored before the event is set, so a caller woken by the event finds the final
// result. Without the notify flag or a handle, the caller has to watch SRB_Status.
void Finish(SRB_ExecSCSICmd* request, BYTE status, BYTE adapterStatus = HASTAT_OK) {
  request->SRB_HaStat = adapterStatus;
  request->SRB_Status = status;
  if ((request->SRB_Flags & SRB_EVENT_NOTIFY) && request->SRB_PostProc) SetEvent(request->SRB_PostProc);
}

DWORD Execute(SRB_ExecSCSICmd* request) {
  auto& table = DeviceTable::Instance();
  // The command length must fit the 16 bytes of CDBByte, and a buffer length needs a buffer.
  // Naming both directions is refused, while naming neither is allowed for commands that move no
  // data.
  if (request->SRB_CDBLen == 0 || request->SRB_CDBLen > 16 || (request->SRB_BufLen && !request->SRB_BufPointer) ||
      (request->SRB_Flags & (SRB_DIR_IN | SRB_DIR_OUT)) == (SRB_DIR_IN | SRB_DIR_OUT)) {
    Finish(request, SS_INVALID_SRB);
    return SS_INVALID_SRB;
  }
  if (request->SRB_HaId >= table.AdapterCount()) {
    Finish(request, SS_INVALID_HA);
    return SS_INVALID_HA;
  }
  // Only logical unit 0 is served; any other is answered as no device.
  auto device = request->SRB_Lun == 0 ? table.Find(request->SRB_HaId, request->SRB_Target) : nullptr;
  if (!device) {
    // An address whose device has disappeared gets a selection time-out, so the caller can tell a
    // lost drive from an address with no device.
    if (request->SRB_Lun == 0 && table.Vanished(request->SRB_HaId, request->SRB_Target)) {
      Finish(request, SS_ERR, HASTAT_SEL_TO);
      return SS_ERR;
    }
    Finish(request, SS_NO_DEVICE);
    return SS_NO_DEVICE;
  }
  // Must come before Post: a worker may finish the command at once, and a later store would
  // overwrite its final status.
  request->SRB_Status = SS_PENDING;
  device->Post(request);
  // Returns the constant instead of reading the record, which belongs to the worker after Post and
  // may already be completed.
  return SS_PENDING;
}

DWORD AdapterInquiry(SRB_HAInquiry* request) {
  auto& table = DeviceTable::Instance();
  const int count = table.AdapterCount();
  if (request->SRB_HaId >= count) {
    request->SRB_Status = SS_INVALID_HA;
    return SS_INVALID_HA;
  }
  const bool simulated = request->SRB_HaId == table.SimulatedAdapter();
  request->HA_Count = static_cast<BYTE>(count);
  request->HA_SCSI_ID = 7;
  // The text fields are padded with spaces and have no terminating null: the 14 characters copied
  // next leave two spaces at the end.
  std::memset(request->HA_ManagerId, ' ', 16);
  std::memcpy(request->HA_ManagerId, "ASPI for WIN32", 14);
  std::memset(request->HA_Identifier, ' ', 16);
  std::memcpy(request->HA_Identifier, simulated ? "VS SIMULATED" : "VS SG_IO", simulated ? 12 : 8);
  std::memset(request->HA_Unique, 0, 16);
  // Real adapters report 16 targets; the simulated one reports its configurable limit.
  request->HA_Unique[3] = static_cast<BYTE>(simulated ? table.maxTargets : 16);
  request->SRB_Status = SS_COMP;
  return SS_COMP;
}

DWORD AbortRequest(SRB_Abort* request) {
  // The abort record carries no target, so each device on the adapter is asked in turn until one
  // accepts the request.
  for (const auto& device : DeviceTable::Instance().Devices()) {
    if (device->Adapter() == request->SRB_HaId && device->Abort(request->SRB_ToAbort)) {
      request->SRB_Status = SS_COMP;
      return SS_COMP;
    }
  }
  request->SRB_Status = SS_ABORT_FAIL;
  return SS_ABORT_FAIL;
}

DWORD ResetDevice(SRB_BusDeviceReset* request) {
  auto device = DeviceTable::Instance().Find(request->SRB_HaId, request->SRB_Target);
  request->SRB_HaStat = HASTAT_OK;
  request->SRB_Status = device ? SS_COMP : SS_NO_DEVICE;
  // The event is set even when there is no device, so that a waiting caller always wakes.
  if ((request->SRB_Flags & SRB_EVENT_NOTIFY) && request->SRB_PostProc) SetEvent(request->SRB_PostProc);
  return request->SRB_Status;
}

// The exclusive hold "\\?\X:" gives; closing its handle releases it.
class VolumeHold : public vs::kernel::KernelObject {
 public:
  // Built only after HoldVolume has succeeded, so the release in the destructor always matches one
  // hold. The shared pointer keeps the device alive until then, even if it leaves the table.
  explicit VolumeHold(std::shared_ptr<Device> device) : device_(std::move(device)) {}
  ~VolumeHold() override { device_->ReleaseVolume(); }
  vs::kernel::ObjectKind Kind() const override { return vs::kernel::ObjectKind::File; }

 private:
  std::shared_ptr<Device> device_;
};

// The access and sharing arguments are ignored; only OPEN_EXISTING can succeed, as a drive cannot
// be created.
HANDLE OpenDevice(const char* name, DWORD, DWORD, DWORD disposition) {
  // "\\?\X:": the exclusive volume hold of a CD letter; "\\.\X:" the shared device handle.
  if (name[2] == '.' && name[4] && name[5] == ':' && name[6] == 0 && disposition == OPEN_EXISTING)
    return OpenSharedDevice(static_cast<char>(std::toupper(static_cast<unsigned char>(name[4]))));
  if (name[2] == '?' && disposition == OPEN_EXISTING) {
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(name[4])));
    if (auto device = DeviceTable::Instance().ByLetter(letter)) {
      // A refused hold is reported as a sharing violation, which tells the caller that the drive
      // exists but is taken.
      if (!device->HoldVolume()) return vs::kernel::Fail(ERROR_SHARING_VIOLATION, INVALID_HANDLE_VALUE);
      return vs::kernel::HandleTable::Instance().Insert(std::make_shared<VolumeHold>(device));
    }
  }
  return vs::kernel::Fail(ERROR_FILE_NOT_FOUND, INVALID_HANDLE_VALUE);
}

// The constructor of this static object registers the opener while the library is being loaded, so
// no explicit start-up call is needed.
struct RegisterOpener {
  RegisterOpener() { vs::kernel::SetDeviceOpener(&OpenDevice); }
} const registerOpener;

}  // namespace

bool PassThroughAllowed(uint8_t opcode) { return std::find(std::begin(kAllowed), std::end(kAllowed), opcode) != std::end(kAllowed); }

size_t PassThroughRefusal(uint8_t* sense, size_t size) {
  uint8_t fixed[18] = {0x70, 0, 0x05, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x20, 0x00, 0, 0, 0, 0};
  // The answer is cut to the caller's buffer: a size of 8 gives 8 bytes, a size of 32 gives all
  // 18. With a null buffer nothing is copied, but the count is still returned.
  const size_t n = std::min(size, sizeof fixed);
  if (sense && n) std::memcpy(sense, fixed, n);
  return n;
}

}  // namespace vs::cd

using vs::cd::DeviceTable;

DWORD GetASPI32SupportInfo() {
  auto& table = DeviceTable::Instance();
  if (!table.aspiReady) return DWORD{SS_FAILED_INIT} << 8;
  // Two adapters give 0x0102. Being ready with no adapter gives 0x0100, which differs from the
  // failure value 0xE400.
  return (DWORD{SS_COMP} << 8) | static_cast<DWORD>(table.AdapterCount() & 0xFF);
}

DWORD SendASPI32Command(void* request) {
  if (!request) return SS_INVALID_SRB;
  // All request records begin with these same fields, so the command can be read before the
  // record's real type is known.
  auto* header = static_cast<SRB_Header*>(request);
  if (!DeviceTable::Instance().aspiReady) {
    header->SRB_Status = SS_NO_ASPI;
    return SS_NO_ASPI;
  }
  switch (header->SRB_Cmd) {
    case SC_HA_INQUIRY:
      return vs::cd::AdapterInquiry(static_cast<SRB_HAInquiry*>(request));
    case SC_EXEC_SCSI_CMD:
      return vs::cd::Execute(static_cast<SRB_ExecSCSICmd*>(request));
    case SC_ABORT_SRB:
      return vs::cd::AbortRequest(static_cast<SRB_Abort*>(request));
    case SC_RESET_DEV:
      return vs::cd::ResetDevice(static_cast<SRB_BusDeviceReset*>(request));
    default:  // SC_GET_DISK_INFO among them: a request of the other system family
      header->SRB_Status = SS_INVALID_CMD;
      return SS_INVALID_CMD;
  }
}

DWORD GetASPI32DriveNameBit(BYTE adapter, BYTE target, BYTE lun) {
  if (lun != 0) return 0;
  auto device = DeviceTable::Instance().Find(adapter, target);
  if (!device || !device->Letter()) return 0;
  // Letter D gives bit 3, the value 8. The test for a zero letter above keeps the shift count from
  // going negative.
  return DWORD{1} << (device->Letter() - 'A');
}

UINT GetDriveTypeA(LPCSTR root) {
  if (!root || !*root) return DRIVE_NO_ROOT_DIR;
  // An absolute Linux path counts as being on a fixed disk.
  if (root[0] == '/') return DRIVE_FIXED;
  // Only a bare root matches, in either case: "d:", "D:\" and "D:/" do, but "D:\music" does not. A
  // letter with no CD device is reported as having no root.
  if (std::isalpha(static_cast<unsigned char>(root[0])) && root[1] == ':' &&
      (root[2] == 0 || root[2] == '\\' || root[2] == '/')) {
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(root[0])));
    if (DeviceTable::Instance().ByLetter(letter)) return DRIVE_CDROM;
  }
  return DRIVE_NO_ROOT_DIR;
}

UINT GetDriveType(LPCSTR root) { return GetDriveTypeA(root); }

DWORD GetLogicalDrives() {
  DWORD bits = 0;
  for (const auto& device : DeviceTable::Instance().Devices()) {
    // Only CD devices that have a letter contribute: drives D and E give 0x18.
    if (device->Letter()) bits |= DWORD{1} << (device->Letter() - 'A');
  }
  return bits;
}
