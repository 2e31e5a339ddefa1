// The simulated ASIO driver of the tests: a library in the tests' folder that the tests register in
// their own hive. Its buffer switches run on the calling thread, when the test asks.
#pragma once

#include "audio/asio.h"

inline constexpr char kSimAsioDriverName[] = "Simulated ASIO";
inline constexpr char kSimAsioLibrary[] = "VsAsioSimDriver.so";
// {3E9A4C71-2B6D-4F80-A1C3-5D7E9F0B2A64}
inline constexpr CLSID CLSID_SimAsioDriver = {0x3E9A4C71, 0x2B6D, 0x4F80, {0xA1, 0xC3, 0x5D, 0x7E, 0x9F, 0x0B, 0x2A, 0x64}};

struct SimAsioConfig {
  LONG inputs = 2;
  LONG outputs = 2;
  LONG bufferSize = 64;
  ASIOSampleType type = ASIOSTFloat32LSB;
  double rate = 44100;
  double rates[8] = {44100, 48000, 96000};  // the rates it accepts; 0 ends the list
  LONG clockCount = 3;                        // up to 10
  LONG inputLatency = 32;
  LONG outputLatency = 48;
  BOOL initFails = 0;
  BOOL outputReady = 1;
};

struct SimAsioCounters {
  LONG inits, starts, stops, creates, disposes, outputReadies, clockSets, lastClock;
  BOOL started, loaded;
  double rate;
};

using SimAsioConfigureProc = void (*)(const SimAsioConfig*);
using SimAsioSwitchProc = LONG (*)(BOOL timeInfo);  // the half it ran, -1 without buffers
using SimAsioBufferProc = void* (*)(BOOL input, LONG channel, LONG half);
using SimAsioMessageProc = LONG (*)(LONG selector, LONG value);
using SimAsioChangeRateProc = void (*)(double rate);
using SimAsioCountersProc = void (*)(SimAsioCounters*);
