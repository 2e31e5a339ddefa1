#include "streams/builtin_classes.h"

#include "streams/class_enumerator.h"
#include "streams/packet.h"
#include "streams/stream_functions.h"

namespace {

HRESULT NoUnload() { return S_OK; }

StreamClassInfo BuiltinRecord(StreamId id, StreamId category, DWORD version, const char* description,
                              StreamFactory factory) {
  StreamClassInfo info{};
  info.size = sizeof(StreamClassInfo);
  info.version = version;
  info.classId = id;
  info.categoryId = category;
  info.factory = factory;
  info.unload = &NoUnload;
  info.description = description;
  info.reservedText = "";
  return info;
}

// Class records live as long as the library; each registration writes the module handle in first.
StreamClassInfo gAudioPacket = BuiltinRecord(kClassAudioPacket, kCategoryPacket, 102, "Velnor Sound Stream Audio Packet",
                                             &AudioPacket::Create);
StreamClassInfo gEnumObjects = BuiltinRecord(kClassEnumObjects, kCategoryEnum, 100,
                                             "Velnor Sound Stream Enum Objects", &ClassEnumerator::Create);
StreamClassInfo gFunctions = BuiltinRecord(kClassFunctions, kCategoryBase, 100, "Velnor Sound Stream Functions",
                                           &StreamFunctions::Create);

HRESULT RegisterRecord(IStreamManager& manager, HMODULE module, StreamClassInfo& info) {
  info.module = module;
  return manager.RegisterClass(&info);
}

using Registration = HRESULT (*)(IStreamManager&, HMODULE);

// In the registry's fixed order; classes of later work take their places as they are built.
constexpr Registration kRegistrations[] = {
    [](IStreamManager& manager, HMODULE module) { return RegisterRecord(manager, module, gAudioPacket); },
    [](IStreamManager& manager, HMODULE module) { return RegisterRecord(manager, module, gEnumObjects); },
    [](IStreamManager& manager, HMODULE module) { return RegisterRecord(manager, module, gFunctions); },
};

}  // namespace

HRESULT BuiltinClasses::RegisterAll(IStreamManager& manager) {
  for (Registration registration : kRegistrations) {
    const HRESULT result = registration(manager, nullptr);
    if (FAILED(result)) {
      return result;
    }
  }
  return S_OK;
}
