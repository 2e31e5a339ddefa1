// The host side of the ASIO driver interface: its records, sample types and callbacks, the driver
// object every driver implements, the list of installed drivers (HKEY_LOCAL_MACHINE "software\asio")
// and the flat calls that reach the one loaded driver.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "com/unknown.h"
#include "kernel/types.h"

using ASIOError = LONG;
using ASIOBool = LONG;
using ASIOSampleRate = double;
using ASIOSampleType = LONG;

inline constexpr ASIOError ASE_OK = 0;
inline constexpr ASIOError ASE_SUCCESS = 0x3f4847a0;
inline constexpr ASIOError ASE_NotPresent = -1000;
inline constexpr ASIOError ASE_HWMalfunction = -999;
inline constexpr ASIOError ASE_InvalidParameter = -998;
inline constexpr ASIOError ASE_InvalidMode = -997;
inline constexpr ASIOError ASE_SPNotAdvancing = -996;
inline constexpr ASIOError ASE_NoClock = -995;
inline constexpr ASIOError ASE_NoMemory = -994;

// Sample types: 0 .. 4 and 8 .. 11 most significant byte first, 16 .. 20 and 24 .. 27 least.
enum : ASIOSampleType {
  ASIOSTInt16MSB = 0,
  ASIOSTInt24MSB = 1,
  ASIOSTInt32MSB = 2,
  ASIOSTFloat32MSB = 3,
  ASIOSTFloat64MSB = 4,
  ASIOSTInt32MSB16 = 8,
  ASIOSTInt32MSB18 = 9,
  ASIOSTInt32MSB20 = 10,
  ASIOSTInt32MSB24 = 11,
  ASIOSTInt16LSB = 16,
  ASIOSTInt24LSB = 17,
  ASIOSTInt32LSB = 18,
  ASIOSTFloat32LSB = 19,
  ASIOSTFloat64LSB = 20,
  ASIOSTInt32LSB16 = 24,
  ASIOSTInt32LSB18 = 25,
  ASIOSTInt32LSB20 = 26,
  ASIOSTInt32LSB24 = 27,
};

// Message selectors of the host's asioMessage callback.
enum : LONG {
  kAsioSelectorSupported = 1,
  kAsioEngineVersion = 2,
  kAsioResetRequest = 3,
  kAsioBufferSizeChange = 4,
  kAsioResyncRequest = 5,
  kAsioLatenciesChanged = 6,
  kAsioSupportsTimeInfo = 7,
  kAsioSupportsTimeCode = 8,
  kAsioMMCCommand = 9,
};

// A 64-bit count split in two 32-bit words, as the interface passes it.
struct ASIOSamples {
  ULONG hi;
  ULONG lo;
};
using ASIOTimeStamp = ASIOSamples;

inline int64_t AsioToInt64(const ASIOSamples& value) {
  return static_cast<int64_t>((static_cast<uint64_t>(value.hi) << 32) | value.lo);
}
inline ASIOSamples AsioFromInt64(int64_t value) {
  return {static_cast<ULONG>(static_cast<uint64_t>(value) >> 32), static_cast<ULONG>(value & 0xFFFFFFFFu)};
}

struct ASIODriverInfo {
  LONG asioVersion;
  LONG driverVersion;
  char name[32];
  char errorMessage[124];
  void* sysRef;
};

struct ASIOClockSource {
  LONG index;
  LONG associatedChannel;
  LONG associatedGroup;
  ASIOBool isCurrentSource;
  char name[32];
};

struct ASIOChannelInfo {
  LONG channel;
  ASIOBool isInput;
  ASIOBool isActive;
  LONG channelGroup;
  ASIOSampleType type;
  char name[32];
};

struct ASIOBufferInfo {
  ASIOBool isInput;
  LONG channelNum;
  void* buffers[2];
};

enum : ULONG {
  kSystemTimeValid = 1,
  kSamplePositionValid = 1 << 1,
  kSampleRateValid = 1 << 2,
  kSpeedValid = 1 << 3,
  kSampleRateChanged = 1 << 4,
  kClockSourceChanged = 1 << 5,
};

struct AsioTimeInfo {
  double speed;
  ASIOTimeStamp systemTime;
  ASIOSamples samplePosition;
  ASIOSampleRate sampleRate;
  ULONG flags;
  char reserved[12];
};

struct ASIOTimeCode {
  double speed;
  ASIOSamples timeCodeSamples;
  ULONG flags;
  char future[64];
};

struct ASIOTime {
  LONG reserved[4];
  AsioTimeInfo timeInfo;
  ASIOTimeCode timeCode;
};

// The host's callbacks, in the interface's order. They arrive on the driver's thread.
struct ASIOCallbacks {
  void (*bufferSwitch)(LONG doubleBufferIndex, ASIOBool directProcess);
  void (*sampleRateDidChange)(ASIOSampleRate rate);
  LONG (*asioMessage)(LONG selector, LONG value, void* message, double* opt);
  ASIOTime* (*bufferSwitchTimeInfo)(ASIOTime* params, LONG doubleBufferIndex, ASIOBool directProcess);
};

// The driver object. A driver library is an in-process server whose class object creates it; the
// interface identifier asked for is the driver's class identifier.
struct IAsioDriver : IUnknown {
  virtual ASIOBool init(void* sysHandle) = 0;
  virtual void getDriverName(char* name) = 0;  // at most 32 bytes
  virtual LONG getDriverVersion() = 0;
  virtual void getErrorMessage(char* text) = 0;  // at most 124 bytes
  virtual ASIOError start() = 0;
  virtual ASIOError stop() = 0;
  virtual ASIOError getChannels(LONG* inputs, LONG* outputs) = 0;
  virtual ASIOError getLatencies(LONG* input, LONG* output) = 0;
  virtual ASIOError getBufferSize(LONG* minimum, LONG* maximum, LONG* preferred, LONG* granularity) = 0;
  virtual ASIOError canSampleRate(ASIOSampleRate rate) = 0;
  virtual ASIOError getSampleRate(ASIOSampleRate* rate) = 0;
  virtual ASIOError setSampleRate(ASIOSampleRate rate) = 0;
  virtual ASIOError getClockSources(ASIOClockSource* clocks, LONG* count) = 0;
  virtual ASIOError setClockSource(LONG reference) = 0;
  virtual ASIOError getSamplePosition(ASIOSamples* position, ASIOTimeStamp* stamp) = 0;
  virtual ASIOError getChannelInfo(ASIOChannelInfo* info) = 0;
  virtual ASIOError createBuffers(ASIOBufferInfo* infos, LONG count, LONG size, ASIOCallbacks* callbacks) = 0;
  virtual ASIOError disposeBuffers() = 0;
  virtual ASIOError controlPanel() = 0;
  virtual ASIOError future(LONG selector, void* option) = 0;
  virtual ASIOError outputReady() = 0;
};

// Bytes of one sample of a type in the driver's buffers: 2, 3, 8, or 4 for every other type.
inline LONG AsioSampleBytes(ASIOSampleType type) {
  switch (type) {
    case 0: case 16: return 2;
    case 1: case 17: return 3;
    case 4: case 20: return 8;
    default: return 4;
  }
}

// The installed drivers: the sub-keys of HKEY_LOCAL_MACHINE "software\asio", each with a "CLSID"
// string value and a "Description". A driver is created from its class identifier through the
// machine's class registration only (HKEY_LOCAL_MACHINE "Software\Classes"), and its library is
// loaded by the absolute path registered there: nothing a user setting names is ever loaded.
class VS_PLATFORM_API AsioDrivers {
 public:
  AsioDrivers();  // reads the list
  ~AsioDrivers();
  AsioDrivers(const AsioDrivers&) = delete;
  AsioDrivers& operator=(const AsioDrivers&) = delete;

  // Fills up to `count` buffers of 32 bytes with the names; the number filled.
  LONG getDriverNames(char** names, LONG count);
  LONG asioGetNumDev() const { return static_cast<LONG>(names_.size()); }
  // The loaded driver's name (up to 32 bytes); false when none is loaded.
  bool getCurrentDriverName(char* name);
  // Unloads the driver loaded before, then creates the named one.
  bool loadDriver(const char* name);
  void removeCurrentDriver();

 private:
  std::vector<std::string> names_;
};

// The list loadAsioDriver uses; the host creates it (created on first use otherwise).
VS_PLATFORM_API AsioDrivers* AsioDriverList();
VS_PLATFORM_API void SetAsioDriverList(AsioDrivers* list);
VS_PLATFORM_API bool loadAsioDriver(const char* name);

// The flat calls on the loaded driver. Without a driver every one answers ASE_NotPresent, and
// ASIOExit answers ASE_OK. ASIOExit also unloads the driver.
VS_PLATFORM_API ASIOError ASIOInit(ASIODriverInfo* info);
VS_PLATFORM_API ASIOError ASIOExit();
VS_PLATFORM_API ASIOError ASIOStart();
VS_PLATFORM_API ASIOError ASIOStop();
VS_PLATFORM_API ASIOError ASIOGetChannels(LONG* inputs, LONG* outputs);
VS_PLATFORM_API ASIOError ASIOGetLatencies(LONG* input, LONG* output);
VS_PLATFORM_API ASIOError ASIOGetBufferSize(LONG* minimum, LONG* maximum, LONG* preferred, LONG* granularity);
VS_PLATFORM_API ASIOError ASIOCanSampleRate(ASIOSampleRate rate);
VS_PLATFORM_API ASIOError ASIOGetSampleRate(ASIOSampleRate* rate);
VS_PLATFORM_API ASIOError ASIOSetSampleRate(ASIOSampleRate rate);
VS_PLATFORM_API ASIOError ASIOGetClockSources(ASIOClockSource* clocks, LONG* count);
VS_PLATFORM_API ASIOError ASIOSetClockSource(LONG reference);
VS_PLATFORM_API ASIOError ASIOGetSamplePosition(ASIOSamples* position, ASIOTimeStamp* stamp);
VS_PLATFORM_API ASIOError ASIOGetChannelInfo(ASIOChannelInfo* info);
VS_PLATFORM_API ASIOError ASIOCreateBuffers(ASIOBufferInfo* infos, LONG count, LONG size, ASIOCallbacks* callbacks);
VS_PLATFORM_API ASIOError ASIODisposeBuffers();
VS_PLATFORM_API ASIOError ASIOControlPanel();
VS_PLATFORM_API ASIOError ASIOFuture(LONG selector, void* option);
VS_PLATFORM_API ASIOError ASIOOutputReady();

// The JACK-backed driver of this library.
inline constexpr char kJackAsioDriverName[] = "JACK";
// {7C1F3E52-4D5B-4A6C-9E21-0B8A6D5F3C11}
inline constexpr CLSID CLSID_JackAsioDriver = {0x7C1F3E52, 0x4D5B, 0x4A6C, {0x9E, 0x21, 0x0B, 0x8A, 0x6D, 0x5F, 0x3C, 0x11}};
// The JACK server the driver's client connects to; the default server when unset.
inline constexpr char kJackServerVariable[] = "VS_JACK_SERVER";

// Registration helpers for a driver library's DllRegisterServer and DllUnregisterServer: the class
// under HKEY_LOCAL_MACHINE "Software\Classes\CLSID" with the library's absolute path, and the entry
// under "software\asio". `addressInLibrary` is an object of internal linkage in the driver's library
// (an exported function's address can resolve to another library's). S_OK or the registry's failure.
VS_PLATFORM_API HRESULT AsioRegisterDriver(const char* name, REFCLSID clsid, const void* addressInLibrary,
                                           const char* description);
VS_PLATFORM_API HRESULT AsioUnregisterDriver(const char* name, REFCLSID clsid);
