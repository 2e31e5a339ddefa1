/*
 * Drives one ASIO driver at a time through a single set of globals, because the driver's callbacks
 * carry no object pointer. Loading a driver by name creates the device object, whose Open settles
 * rate and clock and creates buffers with the inputs first and the outputs after them. One render
 * and one capture stream can then be attached and started; they share the running driver, each
 * with its own active flag. On each buffer switch the callback lets the render stream fill the
 * outputs and then hands the inputs to the capture stream, under AsioLock. The layer must be
 * initialized before a driver can be loaded.
 */
#include "engine/devices/asio_device.h"

#include <cstring>
#include <string>

#include "com/com_ptr.h"
#include "engine/core/engine_settings.h"

namespace {

AsioHostState gState;
LONG gRequestedRate = 44100;
ASIOClockSource gClocks[10];
LONG gClockCount = 0;
LONG gSetupMode = 0;
// Both callback pointers hold a reference from QueryInterface. They are replaced or released under
// AsioLock, so a buffer switch that holds the lock cannot see one vanish halfway.
IAsioRenderCallback* gRender = nullptr;
IAsioCaptureCallback* gCapture = nullptr;
// Rebuilt in each switch that renders: entry k is the current half of the output chosen by port k,
// or null when no output in use matches that port.
void* gPortBuffers[6] = {};
char* gDriverNames[16] = {};
AsioDrivers* gDrivers = nullptr;
IAsioDevice* gCurrentDevice = nullptr;
// Not a reference: the constructor sets it and the destructor clears it. It lets
// AsioSetCurrentDriver find a device object that still lives after gCurrentDevice was released.
CAsioDevice* gDeviceHolder = nullptr;

constexpr HRESULT kFail = E_FAIL;

// Ports must start at -1 because the zero left by memset would name the first output channel.
// Stopped starts at 1 so that the first Start really starts the driver.
void ResetState() {
  std::memset(&gState, 0, sizeof gState);
  gState.stopped = 1;
  for (LONG& port : gState.outputPorts.port) port = -1;
}

// Bytes of one half a buffer switch clears; 0 for types it leaves alone.
LONG ClearBytesPerSample(ASIOSampleType type) {
  // Codes that differ by 16 share a size: 1 and 17 both give 3 bytes, so a half of 512 frames
  // clears 1536 bytes.
  switch (type) {
    case 0: case 16: return 2;
    case 1: case 17: return 3;
    case 4: case 20: return 8;
    case 2: case 3: case 8: case 9: case 10: case 11: case 18: case 19: case 24: case 25: case 26: case 27: return 4;
    default: return 0;
  }
}

// COM guarantees one stable pointer per object only for IUnknown, so two different interfaces of
// the same object must be compared through it. Two nulls count as the same object, while a null
// and a non-null do not.
bool SameObject(IUnknown* a, IUnknown* b) {
  if (!a || !b) return a == b;
  vs::com::ComPtr<IUnknown> ua, ub;
  a->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(ua.ReleaseAndGetAddressOf()));
  b->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(ub.ReleaseAndGetAddressOf()));
  return ua.Get() == ub.Get();
}

void CopyName(const char* name, char* text, LONG length) {
  if (!text || length <= 0) return;
  // Copies at most 31 characters whatever room the caller has; a length of 8 gives 7 characters
  // and the terminator. The explicit terminator is needed because strncpy writes none when it cuts
  // a name short.
  const LONG n = length < 32 ? length : 32;
  std::strncpy(text, name, static_cast<size_t>(n - 1));
  text[n - 1] = '\0';
}

// Leaves at least one entry in the table. If the driver fails or reports no clocks, a zeroed entry
// called "Internal" stands in, so Open can index the table without a special case.
LONG ReadClocks() {
  LONG count = 10;
  if (ASIOGetClockSources(gClocks, &count) != ASE_OK || count < 1) {
    std::memset(gClocks, 0, sizeof gClocks);
    std::strcpy(gClocks[0].name, "Internal");
    count = 1;
  }
  if (count > 10) count = 10;
  gClockCount = count;
  return count;
}

void ClearHalf(const ASIOBufferInfo& buffer, const ASIOChannelInfo& channel, LONG half) {
  const LONG bytes = ClearBytesPerSample(channel.type);
  if (bytes && buffer.buffers[half & 1]) {
    std::memset(buffer.buffers[half & 1], 0, static_cast<size_t>(bytes) * static_cast<size_t>(gState.preferredSize));
  }
}

// Does the work of both switch callbacks. The time argument is ignored, and null is returned to
// the driver.
ASIOTime* OnAsioBufferSwitchTimeInfo(ASIOTime*, LONG half, ASIOBool) {
  std::lock_guard guard(AsioLock());
  const LONG descriptors = gState.inputsInUse + gState.outputsInUse;
  if (gRender && gState.renderActive == 1) {
    // Pointers from the previous switch refer to the other half, so they are dropped before the
    // ports are matched again.
    for (void*& buffer : gPortBuffers) buffer = nullptr;
    LONG type = ASIOSTFloat32LSB;
    // Counts outputs alone, since ports are numbered from the first output and not from the first
    // descriptor. With 8 inputs, port 1 matches descriptor 9.
    LONG o = 0;
    for (LONG d = 0; d < descriptors; ++d) {
      if (gState.buffers[d].isInput) continue;
      // Each output is cleared before the render stream sees it, so channels that no port selects
      // stay silent instead of repeating old samples.
      ClearHalf(gState.buffers[d], gState.channels[d], half);
      for (int k = 0; k < 6; ++k) {
        if (gState.outputPorts.port[k] == o) {
          gPortBuffers[k] = gState.buffers[d].buffers[half & 1];
          type = gState.channels[d].type;
          // One output serves one port; CheckOutputPorts refuses tables that name the same output
          // twice.
          break;
        }
      }
      ++o;
    }
    gRender->FillOutput(gPortBuffers, type);
  } else {
    // With no active render stream the driver may still be running for capture, so the outputs
    // have to be silenced here.
    for (LONG d = 0; d < descriptors; ++d) {
      if (!gState.buffers[d].isInput) ClearHalf(gState.buffers[d], gState.channels[d], half);
    }
  }
  if (gCapture && gState.captureActive == 1) {
    LONG n = 0;
    for (LONG d = 0; d < descriptors; ++d) {
      if (!gState.buffers[d].isInput) continue;
      // Inputs are numbered from 0 in descriptor order and all are delivered before EndBuffer,
      // which tells the stream that the block is complete.
      gCapture->TakeInput(n++, gState.buffers[d].buffers[half & 1], gState.channels[d].type);
    }
    gCapture->EndBuffer();
  }
  // Tells the driver early that the outputs are filled. Open found out whether the driver supports
  // this call, so it is skipped for those that do not.
  if (gState.postOutput == 1) ASIOOutputReady();
  gState.framesProcessed += gState.preferredSize;
  return nullptr;
}

void OnAsioBufferSwitch(LONG half, ASIOBool direct) {
  // The function called below takes the same lock again, which works because AsioLock is
  // recursive.
  std::lock_guard guard(AsioLock());
  ASIOTime time{};
  if (ASIOGetSamplePosition(&time.timeInfo.samplePosition, &time.timeInfo.systemTime) == ASE_OK) {
    time.timeInfo.flags = kSystemTimeValid | kSamplePositionValid;
  }
  OnAsioBufferSwitchTimeInfo(&time, half, direct);
}

void OnAsioSampleRateChanged(ASIOSampleRate) {
  std::lock_guard guard(AsioLock());
  // While a setup mode is set, rate changes are neither passed to a stream nor copied into
  // gRequestedRate.
  if (gSetupMode != 0) return;
  // One stream gets the notice: capture if attached, otherwise render.
  if (gCapture) {
    gCapture->Notify(kAsioRateChanged);
  } else if (gRender) {
    gRender->Notify(kAsioRateChanged);
  }
  gRequestedRate = GetAsioSampleRate();
}

LONG OnAsioMessage(LONG selector, LONG value, void*, double*) {
  std::lock_guard guard(AsioLock());
  switch (selector) {
    case kAsioSelectorSupported: return value >= 2 && value <= 9 ? 1 : 0;
    case kAsioEngineVersion: return 2;
    case kAsioResetRequest:
      if (gSetupMode == 0) {
        if (gCapture) {
          gCapture->Notify(kAsioResetRequested);
        } else if (gRender) {
          gRender->Notify(kAsioResetRequested);
        }
      }
      return 1;
    // A new buffer size is accepted only while the driver is stopped.
    case kAsioBufferSizeChange: return gState.stopped ? 1 : 0;
    case kAsioSupportsTimeInfo: return 1;
    default: return 0;
  }
}

ASIOCallbacks gCallbacks = {&OnAsioBufferSwitch, &OnAsioSampleRateChanged, &OnAsioMessage, &OnAsioBufferSwitchTimeInfo};

}  // namespace

AsioHostState& AsioState() { return gState; }

std::recursive_mutex& AsioLock() {
  static std::recursive_mutex lock;
  return lock;
}

// Adds no reference, so the caller must not release the result; AsioGetCurrentDriver returns one
// that the caller owns.
IAsioDevice* CurrentAsioDeviceRef() { return gCurrentDevice; }
LONG AsioRequestedRate() { return gRequestedRate; }

LONG GetAsioSampleRate() {
  // A fractional rate is cut to a whole number, and 0 means the driver could not be asked.
  ASIOSampleRate rate = 0;
  if (ASIOGetSampleRate(&rate) != ASE_OK) return 0;
  return static_cast<LONG>(rate);
}

CAsioDevice::CAsioDevice() : CUnknownBase(nullptr) {
  ResetState();
  gDeviceHolder = this;
}

CAsioDevice::~CAsioDevice() {
  // Teardown runs in the reverse order of Open: buffers, then the driver session, then the driver
  // itself. The streams are released after the buffers are disposed of.
  if (buffersCreated_) ASIODisposeBuffers();
  if (opened_) ASIOExit();
  buffersCreated_ = 0;
  opened_ = 0;
  if (gDrivers) gDrivers->removeCurrentDriver();
  {
    std::lock_guard guard(AsioLock());
    if (gRender) gRender->Release();
    if (gCapture) gCapture->Release();
    gRender = nullptr;
    gCapture = nullptr;
  }
  ResetState();
  if (gDeviceHolder == this) gDeviceHolder = nullptr;
}

STDMETHODIMP CAsioDevice::NonDelegatingQueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (riid == IID_IAsioDevice) return ReturnInterface(static_cast<IAsioDevice*>(this), object);
  return CUnknownBase::NonDelegatingQueryInterface(riid, object);
}

STDMETHODIMP CAsioDevice::Open() {
  if (opened_) return kFail;
  if (ASIOInit(&gState.driverInfo) != ASE_OK) return kAsioNoDriver;
  if (ASIOGetChannels(&gState.inputChannels, &gState.outputChannels) != ASE_OK ||
      ASIOGetBufferSize(&gState.minimumSize, &gState.maximumSize, &gState.preferredSize, &gState.granularity) !=
          ASE_OK ||
      ASIOGetSampleRate(&gState.driverRate) != ASE_OK) {
    ASIOExit();
    return kFail;
  }
  // Selection 0 lets this code set the rate; any other clock dictates it, so the rate is read back
  // further down instead.
  if (gState.clockSelection == 0) {
    if (ASIOSetSampleRate(gRequestedRate) == ASE_OK) {
      gState.driverRate = gRequestedRate;
    } else {
      // A refused rate is not an error: the driver's own rate becomes the requested one. If 48000
      // is refused by a driver at 44100, gRequestedRate ends as 44100, which AsioSetSamplingRate
      // later detects.
      gRequestedRate = static_cast<LONG>(gState.driverRate);
    }
    // A rate that is zero, negative, not a number or above 192000 is unusable, so 44100 is tried
    // once and Open fails if that is refused. The negated comparison is what catches a NaN.
    if (!(gState.driverRate > 0) || gState.driverRate > 192000) {
      if (ASIOSetSampleRate(44100) != ASE_OK || ASIOGetSampleRate(&gState.driverRate) != ASE_OK) {
        ASIOExit();
        return kFail;
      }
      gRequestedRate = 44100;
    }
  }
  // The result of this trial call is kept, and the buffer switch relies on it.
  gState.postOutput = ASIOOutputReady() == ASE_OK ? 1 : 0;
  opened_ = 1;
  ReadClocks();
  // The selection may be left over from before a Reset, and it indexes a table of 10 entries.
  if (gState.clockSelection < 0 || gState.clockSelection > 9) gState.clockSelection = 0;
  ASIOSetClockSource(gClocks[gState.clockSelection].index);
  if (gState.clockSelection != 0) {
    if (ASIOGetSampleRate(&gState.driverRate) != ASE_OK) {
      ASIOExit();
      opened_ = 0;
      return kFail;
    }
    gRequestedRate = static_cast<LONG>(gState.driverRate);
  }
  // Asked a second time because changing the rate or clock can change the sizes, and CreateBuffers
  // uses the preferred one.
  if (ASIOGetBufferSize(&gState.minimumSize, &gState.maximumSize, &gState.preferredSize, &gState.granularity) !=
      ASE_OK) {
    ASIOExit();
    opened_ = 0;
    return kFail;
  }
  return CreateBuffers();
}

// Uses at most 32 inputs and 32 outputs, inputs first. That order fixes the descriptor of output i
// at inputsInUse + i, which the channel names and the buffer switch depend on. A failure after the
// buffers exist disposes of them, so buffersCreated_ is set only when everything succeeded.
HRESULT CAsioDevice::CreateBuffers() {
  gState.inputsInUse = gState.inputChannels < 32 ? gState.inputChannels : 32;
  gState.outputsInUse = gState.outputChannels < 32 ? gState.outputChannels : 32;
  if (gState.inputsInUse < 0) gState.inputsInUse = 0;
  if (gState.outputsInUse < 0) gState.outputsInUse = 0;
  LONG d = 0;
  for (LONG i = 0; i < gState.inputsInUse; ++i, ++d) gState.buffers[d] = {1, i, {nullptr, nullptr}};
  for (LONG i = 0; i < gState.outputsInUse; ++i, ++d) gState.buffers[d] = {0, i, {nullptr, nullptr}};
  if (ASIOCreateBuffers(gState.buffers, d, gState.preferredSize, &gCallbacks) != ASE_OK) return kFail;
  for (LONG i = 0; i < d; ++i) {
    std::memset(&gState.channels[i], 0, sizeof gState.channels[i]);
    gState.channels[i].channel = gState.buffers[i].channelNum;
    gState.channels[i].isInput = gState.buffers[i].isInput;
    if (ASIOGetChannelInfo(&gState.channels[i]) != ASE_OK) {
      ASIODisposeBuffers();
      return kFail;
    }
  }
  if (ASIOGetLatencies(&gState.inputLatency, &gState.outputLatency) != ASE_OK) {
    ASIODisposeBuffers();
    return kFail;
  }
  buffersCreated_ = 1;
  return S_OK;
}

// Reloads the same driver and opens it again. gState is not cleared, so the clock selection and
// output ports survive, but the driver is left stopped and needs a new Start.
STDMETHODIMP CAsioDevice::Reset() {
  char name[32] = {};
  // The name has to be read before the teardown, since it is needed to load the driver again.
  if (gDrivers) gDrivers->getCurrentDriverName(name);
  gState.stopped = 1;
  if (buffersCreated_) ASIODisposeBuffers();
  if (opened_) ASIOExit();
  buffersCreated_ = 0;
  opened_ = 0;
  if (!loadAsioDriver(name)) return kFail;
  return Open();
}

STDMETHODIMP CAsioDevice::GetDriverName(char* text) {
  if (!text) return E_POINTER;
  text[0] = '\0';
  if (gDrivers) gDrivers->getCurrentDriverName(text);
  return S_OK;
}

STDMETHODIMP CAsioDevice::CanSampleRate(LONG rate) {
  return ASIOCanSampleRate(static_cast<ASIOSampleRate>(rate)) == ASE_OK ? S_OK : kFail;
}

STDMETHODIMP CAsioDevice::SetSampleRate(LONG rate) {
  if (ASIOGetSampleRate(&gState.driverRate) != ASE_OK) return kFail;
  if (gState.driverRate == static_cast<double>(rate)) return S_OK;
  // The rate can be set only with clock 0; with another source just the rate already in force is
  // accepted.
  if (gState.clockSelection != 0) return kFail;
  if (ASIOSetSampleRate(rate) != ASE_OK) return kFail;
  gState.driverRate = rate;
  return S_OK;
}

STDMETHODIMP_(LONG) CAsioDevice::GetSampleRate() { return GetAsioSampleRate(); }

STDMETHODIMP CAsioDevice::ControlPanel() {
  // An exception from the driver's panel becomes a failure code, so that it does not cross the COM
  // interface.
  try {
    return ASIOControlPanel() == ASE_OK ? S_OK : kFail;
  } catch (...) {
    return kFail;
  }
}

// The stream should be attached first, because its flag is chosen by comparing it with the
// attached ones. A stream that matches neither still starts the driver and gets S_OK, but no flag
// is raised.
STDMETHODIMP CAsioDevice::Start(IUnknown* stream) {
  // Runs for the first stream only. Both halves are zeroed before the driver starts so that it
  // does not play leftovers; a second stream joining later just raises its flag.
  if (gState.stopped) {
    const LONG descriptors = gState.inputsInUse + gState.outputsInUse;
    for (LONG d = 0; d < descriptors; ++d) {
      const size_t bytes = static_cast<size_t>(gState.preferredSize) *
                           static_cast<size_t>(AsioSampleBytes(gState.channels[d].type));
      for (void* half : gState.buffers[d].buffers) {
        if (half) std::memset(half, 0, bytes);
      }
    }
    if (ASIOStart() != ASE_OK) return kFail;
    gState.stopped = 0;
    gState.framesProcessed = 0;
  }
  if (SameObject(stream, gRender)) {
    gState.renderActive = 1;
  } else if (SameObject(stream, gCapture)) {
    gState.captureActive = 1;
  }
  return S_OK;
}

STDMETHODIMP CAsioDevice::Stop(IUnknown* stream) {
  if (SameObject(stream, gRender)) {
    gState.renderActive = 0;
  } else if (SameObject(stream, gCapture)) {
    gState.captureActive = 0;
  }
  // The driver stops once neither stream is active, so stopping playback leaves a recording
  // running. If ASIOStop fails, the state stays at running, though the caller still gets S_OK.
  if (!gState.stopped && !gState.renderActive && !gState.captureActive && ASIOStop() == ASE_OK) {
    gState.stopped = 1;
    gState.framesProcessed = 0;
  }
  return S_OK;
}

STDMETHODIMP_(LONG) CAsioDevice::IsRunning() { return gState.stopped ? 0 : 1; }
STDMETHODIMP_(LONG) CAsioDevice::GetClockSourceCount() { return gClockCount; }

STDMETHODIMP CAsioDevice::GetClockSourceName(LONG index, char* text, LONG length) {
  if (index < 0 || index >= gClockCount) return kFail;
  CopyName(gClocks[index].name, text, length);
  return S_OK;
}

STDMETHODIMP CAsioDevice::SetClockSource(LONG index) {
  if (index < 0 || index >= gClockCount) return kFail;
  // The list is read again because the driver's clocks may have changed, so the index is checked
  // against the new count as well.
  ReadClocks();
  if (index >= gClockCount) return kFail;
  // If the driver marks no source as current, the first is taken as current.
  LONG current = 0;
  for (LONG i = 0; i < gClockCount; ++i) {
    if (gClocks[i].isCurrentSource) {
      current = i;
      break;
    }
  }
  if (index == current) return S_OK;
  if (ASIOSetClockSource(gClocks[index].index) != ASE_OK) return kFail;
  gState.clockSelection = index;
  if (ASIOGetSampleRate(&gState.driverRate) != ASE_OK) return kFail;
  // The new clock may run at another rate, which becomes the requested one.
  gRequestedRate = static_cast<LONG>(gState.driverRate);
  return S_OK;
}

STDMETHODIMP_(void) CAsioDevice::GetClockSource(LONG* out) {
  if (out) *out = gState.clockSelection;
}

STDMETHODIMP_(LONG) CAsioDevice::GetInputChannelCount() { return gState.inputsInUse; }
STDMETHODIMP_(LONG) CAsioDevice::GetOutputChannelCount() { return gState.outputsInUse; }

STDMETHODIMP CAsioDevice::GetInputChannelName(LONG index, char* text, LONG length) {
  if (index < 0 || index >= gState.inputsInUse) return kFail;
  CopyName(gState.channels[index].name, text, length);
  return S_OK;
}

STDMETHODIMP CAsioDevice::GetOutputChannelName(LONG index, char* text, LONG length) {
  if (index < 0 || index >= gState.outputsInUse) return kFail;
  // Output names follow the input names: with 8 inputs, output 1 is entry 9.
  CopyName(gState.channels[gState.inputsInUse + index].name, text, length);
  return S_OK;
}

namespace {
AsioOutputPorts PairedPorts(LONG l, LONG c, LONG ls) {
  // Pairs are always the next channel, so an unset centre (-1) pairs with 0.
  return {{l, l + 1, c, c + 1, ls, ls + 1}};
}
constexpr AsioOutputPorts kIdentityPorts = {{0, 1, 2, 3, 4, 5}};
}  // namespace

STDMETHODIMP_(void) CAsioDevice::LoadOutputPorts(AsioOutputPorts* ports) {
  if (!ports) return;
  // Only the first channel of each pair is stored. Stored values 2, -1, 4 give 2, 3, -1, 0, 4, 5,
  // which passes; 0, -1, 4 gives 0, 1, -1, 0, 4, 5, where 0 appears twice, so the identity table
  // is used.
  AsioOutputPorts table = PairedPorts(ReadEngineInt(engine_settings::kAsioOutputPort),
                                      ReadEngineInt(engine_settings::kAsioOutputPortCLfeAtPortLoad),
                                      ReadEngineInt(engine_settings::kAsioOutputPortLsRsAtPortLoad));
  if (!CheckOutputPorts(&table)) table = kIdentityPorts;
  *ports = table;
}

STDMETHODIMP_(LONG) CAsioDevice::SaveOutputPorts(const AsioOutputPorts* ports) {
  // Checked before anything is written, so a refused table leaves the settings as they were. The
  // second channel of each pair is not saved, and loading rebuilds it as the next channel.
  if (!CheckOutputPorts(ports)) return 0;
  const BOOL a = WriteEngineInt(engine_settings::kAsioOutputPort, ports->port[0]);
  const BOOL b = WriteEngineInt(engine_settings::kAsioOutputPortCLfeAtPortLoad, ports->port[2]);
  const BOOL c = WriteEngineInt(engine_settings::kAsioOutputPortLsRsAtPortLoad, ports->port[4]);
  return a && b && c ? 1 : 0;
}

STDMETHODIMP_(LONG) CAsioDevice::SetOutputPorts(const AsioOutputPorts* ports) {
  if (!CheckOutputPorts(ports)) return 0;
  gState.outputPorts = *ports;
  return 1;
}

STDMETHODIMP_(LONG) CAsioDevice::CheckOutputPorts(const AsioOutputPorts* ports) {
  if (!ports) return 0;
  for (int i = 0; i < 6; ++i) {
    const LONG p = ports->port[i];
    // Ports 0 to 5 pass even when the driver has fewer outputs, so the identity table is accepted
    // on a stereo device; the extra ports then get null buffers. With 8 outputs the highest port
    // is 7.
    if (p >= gState.outputsInUse && p >= 6) return 0;
    if (p < -1) return 0;  // only -1 means no output
    for (int j = i + 1; j < 6; ++j) {
      // Two ports may not share an output, but -1 may repeat.
      if (p != -1 && p == ports->port[j]) return 0;
    }
  }
  return 1;
}

namespace {

// Puts a stream into the render or capture slot. Attaching the same object again changes nothing;
// another one is stopped first and then replaced. A null stream empties the slot.
template <typename Callback>
HRESULT AttachStream(CAsioDevice* device, Callback*& attached, IUnknown* stream, REFIID callbackIid) {
  if (attached && stream) {
    if (SameObject(attached, stream)) return S_OK;
    device->Stop(attached);
  }
  if (!attached && !stream) return S_OK;
  std::lock_guard guard(AsioLock());
  if (attached) attached->Release();
  attached = nullptr;
  if (!stream) return S_OK;
  // The reference gained here belongs to the slot and is released on replacement, detach or
  // destruction of the device.
  return stream->QueryInterface(callbackIid, reinterpret_cast<void**>(&attached));
}

// Refuses a stream other than the attached one, so one owner cannot detach another's. An empty
// slot with a null stream counts as a match and succeeds.
template <typename Callback>
HRESULT DetachStream(CAsioDevice* device, Callback*& attached, IUnknown* stream) {
  if (attached ? !SameObject(attached, stream) : stream != nullptr) return kFail;
  device->Stop(stream);
  std::lock_guard guard(AsioLock());
  if (attached) attached->Release();
  attached = nullptr;
  return S_OK;
}

}  // namespace

STDMETHODIMP CAsioDevice::AttachRenderStream(IUnknown* stream) {
  return AttachStream(this, gRender, stream, IID_IAsioRenderCallback);
}
STDMETHODIMP CAsioDevice::DetachRenderStream(IUnknown* stream) { return DetachStream(this, gRender, stream); }
// Leaves the caller's pointer untouched when nothing is attached, so it should be set to null
// beforehand. On success the caller owns a reference.
STDMETHODIMP_(void) CAsioDevice::GetRenderStream(IUnknown** out) {
  if (out && gRender) gRender->QueryInterface(IID_IAsioRenderStream, reinterpret_cast<void**>(out));
}
STDMETHODIMP CAsioDevice::AttachCaptureStream(IUnknown* stream) {
  return AttachStream(this, gCapture, stream, IID_IAsioCaptureCallback);
}
STDMETHODIMP CAsioDevice::DetachCaptureStream(IUnknown* stream) { return DetachStream(this, gCapture, stream); }
STDMETHODIMP_(void) CAsioDevice::GetCaptureStream(IUnknown** out) {
  if (out && gCapture) gCapture->QueryInterface(IID_IAsioCaptureStream, reinterpret_cast<void**>(out));
}

STDMETHODIMP_(LONG) CAsioDevice::GetBufferSize() { return gState.preferredSize; }

STDMETHODIMP_(int64_t) CAsioDevice::GetSamplePosition() {
  ASIOSamples position{};
  ASIOTimeStamp stamp{};
  if (ASIOGetSamplePosition(&position, &stamp) != ASE_OK) return 0;
  // Subtracts the frames of the switches already handled: position 1100 after two switches of 512
  // gives 76. A failed query returns 0, which looks the same as a true 0.
  return AsioToInt64(position) - gState.framesProcessed;
}

STDMETHODIMP_(void) CAsioDevice::GetLatencies(LONG* input, LONG* output) {
  if (input) *input = gState.inputLatency;
  if (output) *output = gState.outputLatency;
}

// Can be called again without harm, since existing objects and name slots are kept.
void AsioLayerInitialize() {
  if (!gDrivers) {
    gDrivers = new AsioDrivers();
    SetAsioDriverList(gDrivers);
  }
  for (char*& slot : gDriverNames) {
    if (!slot) {
      slot = new char[32];
      slot[0] = '\0';
    }
  }
}

void AsioLayerUninitialize() {
  for (char*& slot : gDriverNames) {
    delete[] slot;
    slot = nullptr;
  }
  // Released before the driver list is deleted, because the device's destructor still uses that
  // list to unload the driver.
  if (gCurrentDevice) gCurrentDevice->Release();
  gCurrentDevice = nullptr;
  if (gDrivers) {
    SetAsioDriverList(nullptr);
    delete gDrivers;
    gDrivers = nullptr;
  }
}

// Also fills the name table that AsioGetDriverName reads, so it must be called first. Returns -1
// before initialization, as distinct from 0 for no drivers.
LONG AsioGetNumDriver() {
  if (!gDrivers) return -1;
  gDrivers->getDriverNames(gDriverNames, 16);
  return gDrivers->asioGetNumDev();
}

LONG AsioGetDriverName(LONG index, char* text, LONG length) {
  if (!gDrivers || index < 0 || index > 15 || !text || length <= 0 || !gDriverNames[index]) return 0;
  CopyName(gDriverNames[index], text, length);
  return 1;
}

HRESULT AsioGetCurrentDriver(IAsioDevice** out) {
  if (!gCurrentDevice) return kFail;
  return gCurrentDevice->QueryInterface(IID_IAsioDevice, reinterpret_cast<void**>(out));
}

HRESULT AsioSetCurrentDriver(const char* name) {
  if (!name) return kFail;
  if (gCurrentDevice) {
    char current[64] = {};
    // Choosing the driver that is already loaded keeps it open, with its streams and settings
    // undisturbed.
    if (SUCCEEDED(gCurrentDevice->GetDriverName(current)) && std::strcmp(current, name) == 0) return S_OK;
    gCurrentDevice->Release();
    gCurrentDevice = nullptr;
  }
  if (!gDrivers || !loadAsioDriver(name)) return kFail;
  CAsioDevice* device = gDeviceHolder;
  if (!device) device = new CAsioDevice();
  const HRESULT query = device->NonDelegatingQueryInterface(IID_IAsioDevice, reinterpret_cast<void**>(&gCurrentDevice));
  if (FAILED(query)) return query;
  const HRESULT open = gCurrentDevice->Open();
  if (FAILED(open)) {
    gCurrentDevice->Release();
    gCurrentDevice = nullptr;
    return open;
  }
  return S_OK;
}

HRESULT AsioRemoveCurrentDriver() {
  if (gCurrentDevice) gCurrentDevice->Release();
  gCurrentDevice = nullptr;
  return S_OK;
}

// No installed driver and no saved name both count as success, so a machine without ASIO is not an
// error. The saved clock is found by name, not by index; if no name matches, the current clock
// stays.
HRESULT AsioLoadDefaultDriver() {
  if (AsioGetNumDriver() == 0) return S_OK;
  char name[80] = {};
  if (ReadEngineText(engine_settings::kAsioDevice, name) <= 0 || !name[0]) return S_OK;
  HRESULT result = AsioSetCurrentDriver(name);
  if (FAILED(result)) return result;
  vs::com::ComPtr<IAsioDevice> device;
  result = AsioGetCurrentDriver(device.ReleaseAndGetAddressOf());
  if (FAILED(result)) return result;
  char clock[80] = {};
  if (ReadEngineText(engine_settings::kAsioClockSource, clock) > 0 && clock[0]) {
    for (LONG i = 0; i < device->GetClockSourceCount(); ++i) {
      char candidate[64] = {};
      if (SUCCEEDED(device->GetClockSourceName(i, candidate, sizeof candidate)) && std::strcmp(candidate, clock) == 0) {
        device->SetClockSource(i);
        break;
      }
    }
  }
  // Ports are checked against the number of outputs in use, so this has to wait until the driver
  // is open.
  AsioOutputPorts ports = PairedPorts(ReadEngineInt(engine_settings::kAsioOutputPort),
                                      ReadEngineInt(engine_settings::kAsioOutputPortCLfeAtDriverLoad),
                                      ReadEngineInt(engine_settings::kAsioOutputPortLsRsAtDriverLoad));
  if (!device->SetOutputPorts(&ports)) device->SetOutputPorts(&kIdentityPorts);
  return S_OK;
}

HRESULT AsioSetupDeviceMode(LONG mode) {
  gSetupMode = mode;
  return S_OK;
}

// Without a device the rate is just remembered for the next Open. With one, the driver is reset to
// apply it, which is possible only with clock 0.
HRESULT AsioSetSamplingRate(LONG rate) {
  if (rate == gRequestedRate) return S_OK;
  if (gState.clockSelection != 0) return kAsioRateRefused;
  if (!gCurrentDevice) {
    gRequestedRate = rate;
    return S_OK;
  }
  if (FAILED(gCurrentDevice->CanSampleRate(rate))) return kAsioRateRefused;
  const LONG old = gRequestedRate;
  // Must be set before Reset, because Open reads it there; a failed reset puts the old value back.
  gRequestedRate = rate;
  const HRESULT reset = gCurrentDevice->Reset();
  if (FAILED(reset)) {
    gRequestedRate = old;
    return reset;
  }
  // Open may have fallen back to the driver's own rate and still succeeded, so success is judged
  // by whether the requested rate survived.
  return gRequestedRate == rate ? S_OK : kAsioRateRefused;
}

LONG AsioGetSamplingRate() { return gRequestedRate; }
