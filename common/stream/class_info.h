// The class record with which every stream class describes itself to the manager.
//
// Modules hold their records as static data and pass their addresses. The field order is fixed;
// pointers are native, so the size field of a record is our own sizeof(StreamClassInfo), and the
// manager refuses records that say they are smaller.
#pragma once

#include "kernel/types.h"
#include "common/stream/stream_object.h"

// An entry of a record's extra table: four values the manager copies without reading them, and data.
struct StreamExtraEntry {
  DWORD values[4];
  DWORD dataLength;
  const void* data;
};

// Stores the address of the class's process-wide object (created on first use) into *object; 0.
using StreamSharedObjectGetter = HRESULT (*)(void** object);
// Called once when the class leaves the registry; its result is not read.
using StreamUnloadCallback = HRESULT (*)();

struct StreamClassInfo {
  DWORD size;     // sizeof(StreamClassInfo) or more
  DWORD version;  // class version times 100; stored only
  StreamId classId;
  StreamId categoryId;
  StreamExtraEntry* extraTable;  // or null; a table with count 0 counts as one entry
  DWORD extraCount;
  HMODULE module;  // the module that holds the class, null for classes built into the manager
  StreamFactory factory;
  StreamUnloadCallback unload;  // or null
  StreamSharedObjectGetter getSharedObject;   // or null
  StreamSharedObjectGetter getSharedObject2;  // or null
  const char* description;
  const char* reservedText;  // empty or null
  const char* extensions;    // "aif;aiff": no dots, ';' between; "*..." matches every extension
  const char* filterText;    // for file dialogs
  DWORD options;
  BYTE zero[64];
};
