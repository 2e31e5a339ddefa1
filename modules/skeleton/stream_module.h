// What a stream module tells the skeleton about itself. Each module defines ThisStreamModule(); the
// skeleton exports VLSInitializeModule and the entry point and runs the registration from it.
#pragma once

#include <span>

#include "common/stream/class_info.h"
#include "modules/skeleton/localized_string.h"
#include "modules/skeleton/module_state.h"

enum class StreamModuleShape {
  OneClass,             // the main class
  WriterWithContainer,  // a writer and its settings container; looks up SetThreadExecutionState
  ReaderWithParser,     // a reader and its own file parser
};

struct StreamModuleDefinition {
  StreamModuleShape shape;
  StreamClassInfo* mainClass;
  StreamClassInfo* secondaryClass;  // the container or the parser; null for one class
  WORD resourceId;                  // of the module's version range in a language library
  WORD version;
  std::span<LocalizedString* const> strings;
  bool readsHostInfo;  // false for modules that never ask for the host's information
  LocalizedString* filterText = nullptr;  // the main record's filter text, when a string replaces it
  // Runs once the host's information is read, before any class is registered; a failure
  // registers nothing and is returned.
  HRESULT (*prepare)() = nullptr;
};

// Defined by each module.
const StreamModuleDefinition& ThisStreamModule();

// A class record as modules hold them: our size, no extra entries, all further fields 0.
constexpr StreamClassInfo MakeClassRecord(DWORD version, StreamId classId, StreamId categoryId, StreamFactory factory,
                                          StreamUnloadCallback unload, const char* description,
                                          const char* reservedText, const char* extensions, const char* filterText,
                                          StreamSharedObjectGetter getter1 = nullptr,
                                          StreamSharedObjectGetter getter2 = nullptr) {
  StreamClassInfo info{};
  info.size = sizeof(StreamClassInfo);
  info.version = version;
  info.classId = classId;
  info.categoryId = categoryId;
  info.factory = factory;
  info.unload = unload;
  info.getSharedObject = getter1;
  info.getSharedObject2 = getter2;
  info.description = description;
  info.reservedText = reservedText;
  info.extensions = extensions;
  info.filterText = filterText;
  return info;
}

// The unload callback of classes that hold nothing: 0.
HRESULT NoUnload();

// The registration behind VLSInitializeModule, for `definition`.
HRESULT InitializeStreamModule(const StreamModuleDefinition& definition, IStreamManager* manager, HINSTANCE instance);

VS_EXPORT HRESULT WINAPI VLSInitializeModule(IStreamManager* manager, HINSTANCE instance);
