// The manager's drivers, in the order it asks them, and the objects its handles name.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "kernel/handles.h"
#include "media/driver.h"

namespace vs::media {

// Borrows a driver that an entry of the DriverList owns, so the object must not be used after that
// list is gone.
class DriverIdObject : public kernel::KernelObject {
 public:
  explicit DriverIdObject(const Driver& driver) : driver_(driver) {}
  kernel::ObjectKind Kind() const override { return kernel::ObjectKind::Other; }
  bool ClosedByCloseHandle() const override { return false; }
  const Driver& driver() const { return driver_; }

 private:
  const Driver& driver_;
};

// Holds the borrowed driver together with an id, so both can be reached from the one object.
class OpenDriverObject : public kernel::KernelObject {
 public:
  OpenDriverObject(const Driver& driver, HACMDRIVERID id) : driver_(driver), id_(id) {}
  kernel::ObjectKind Kind() const override { return kernel::ObjectKind::Other; }
  bool ClosedByCloseHandle() const override { return false; }
  const Driver& driver() const { return driver_; }
  HACMDRIVERID id() const { return id_; }

 private:
  const Driver& driver_;
  HACMDRIVERID id_;
};

// A conversion stream and the headers prepared for it.
class StreamObject : public kernel::KernelObject {
 public:
  explicit StreamObject(std::unique_ptr<Converter> converter) : converter_(std::move(converter)) {}
  kernel::ObjectKind Kind() const override { return kernel::ObjectKind::Other; }
  bool ClosedByCloseHandle() const override { return false; }

  MMRESULT Size(DWORD input, LPDWORD output, DWORD flags);
  MMRESULT Prepare(ACMSTREAMHEADER* header, DWORD flags);
  MMRESULT Unprepare(ACMSTREAMHEADER* header, DWORD flags);
  MMRESULT Convert(ACMSTREAMHEADER* header, DWORD flags);

 private:
  // The header's buffers as they were at preparation. Pointers must match exactly later, while
  // lengths are upper limits: with 4096 source bytes prepared, Convert takes 1000 but refuses
  // 5000.
  struct Prepared {
    LPBYTE source;
    DWORD sourceLength;
    LPBYTE destination;
    DWORD destinationLength;
  };
  // Held for the whole of each call, the conversion included, so two threads never use the
  // converter or the map at once.
  std::mutex lock_;
  std::unique_ptr<Converter> converter_;
  // Keyed by the header's address, so a copy of a prepared header counts as unprepared.
  std::map<const ACMSTREAMHEADER*, Prepared> prepared_;
};

class DriverList {
 public:
  static DriverList& Instance();
  struct Entry {
    std::unique_ptr<Driver> driver;
    HACMDRIVERID id;
  };
  const std::vector<Entry>& Entries() const { return entries_; }

 private:
  DriverList();
  // Filled once by the constructor and handed out only as const, so the order stays fixed.
  std::vector<Entry> entries_;
};

}  // namespace vs::media
