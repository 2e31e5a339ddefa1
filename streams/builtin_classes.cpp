/*
 * Describes each built-in stream class in a static record and registers the records with a manager
 * in one fixed order. BuiltinRecord fills the records during static initialisation; RegisterAll
 * later walks kRegistrations, whose routines pass their record to RegisterRecord, which stamps the
 * module handle and calls the manager. Order in the table, not order of definition, decides when a
 * class is registered. A new class needs both a record and a table entry, since a record alone is
 * never registered.
 */
#include "streams/builtin_classes.h"

#include "streams/base_stream.h"
#include "streams/channel_assign_setting.h"
#include "streams/chain_manager.h"
#include "streams/class_enumerator.h"
#include "streams/effectors/crackle_reduction.h"
#include "streams/effectors/graphic_equalizer.h"
#include "streams/effectors/hiss_reduction.h"
#include "streams/effectors/hum_reduction.h"
#include "streams/effectors/pcm_converter.h"
#include "streams/id3_file_reader.h"
#include "streams/id3_tag.h"
#include "streams/info_tags.h"
#include "streams/packet.h"
#include "streams/pin.h"
#include "streams/raw_file.h"
#include "streams/riff_file.h"
#include "streams/source_info.h"
#include "streams/stream_functions.h"
#include "streams/wave_file_reader.h"
#include "streams/worker.h"

namespace {

// Built-in classes have no library of their own to let go, so the unload callback has nothing to
// do and reports success. It fills the record's slot with a callable function instead of null.
HRESULT NoUnload() { return S_OK; }

// Builds a record by value. The description is kept as a pointer, so it must outlive the record;
// the string literals passed below do.
StreamClassInfo BuiltinRecord(StreamId id, StreamId category, DWORD version, const char* description,
                              StreamFactory factory) {
  // Zeroes every field first, so module stays null until RegisterRecord writes it and any field
  // not set here has a defined value.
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
StreamClassInfo gChainManager = BuiltinRecord(kClassChainManager, kCategoryManager, 121, "Velnor Sound Stream Manager",
                                              &ChainManager::Create);
// The records are not const because registration writes to them. They are filled by function calls
// at static initialisation, so RegisterAll must not be called from another source file's static
// initialiser, which might run earlier.
StreamClassInfo gStandardPin = BuiltinRecord(kClassStandardPin, kCategoryPin, 100, "Velnor Sound Stream Standerd Pin",
                                             &StandardPin::Create);
// Both base stream records use the same factory, which accepts either id. They differ in id,
// category, version and description.
StreamClassInfo gBaseStream = BuiltinRecord(kClassBaseStream, kCategoryBaseStream, 200, "Velnor Sound Stream Base Stream",
                                            &BaseStream::Create);
StreamClassInfo gBaseStream2 = BuiltinRecord(kClassBaseStream2, kCategoryBaseStream2, 100,
                                             "Velnor Sound Stream Base Stream2", &BaseStream::Create);
// Defined here ahead of the file classes but registered after the raw and RIFF file records.
StreamClassInfo gAudioPacket = BuiltinRecord(kClassAudioPacket, kCategoryPacket, 102, "Velnor Sound Stream Audio Packet",
                                             &AudioPacket::Create);
StreamClassInfo gWorker = BuiltinRecord(kClassWorker, kCategoryBase, 101, "Velnor Sound Stream Worker", &Worker::Create);
// Shares the class with gWorker but has a factory of its own, so the two ids are told apart by
// function. It is registered much later than gWorker, after gFunctions.
StreamClassInfo gWorker2 = BuiltinRecord(kClassWorker2, kCategoryBase, 100, "Velnor Sound Stream Worker2",
                                         &Worker::Create2);
StreamClassInfo gSourceInfo = BuiltinRecord(kClassSourceInfo, kCategoryBase, 101, "Velnor Sound Stream SourceInfo",
                                            &SourceInfo::Create);
StreamClassInfo gEnumObjects = BuiltinRecord(kClassEnumObjects, kCategoryEnum, 100,
                                             "Velnor Sound Stream Enum Objects", &ClassEnumerator::Create);
// The raw, RIFF, wave reader and ID3 reader records all share kCategoryFile, so the category alone
// does not identify one of them; the class id does.
StreamClassInfo gRawFile = BuiltinRecord(kClassRawFile, kCategoryFile, 100, "Velnor Sound Stream Raw File",
                                         &RawFile::Create);
StreamClassInfo gRiffFile = BuiltinRecord(kClassRiffFile, kCategoryFile, 100, "Velnor Sound Stream Riff File",
                                          &RiffFile::Create);
// Filed under the base category, while the ListInfo record below is the only one in
// kCategoryAttributes. A search by category for one will not turn up the other.
StreamClassInfo gId3Tag = BuiltinRecord(kClassId3Tag, kCategoryBase, 200, "Velnor Sound Stream ID3TAG", &Id3Tag::Create);
StreamClassInfo gListInfo = BuiltinRecord(kClassListInfo, kCategoryAttributes, 100, "Velnor Sound Stream ListInfo",
                                          &ListInfo::Create);
StreamClassInfo gWaveFileReader = BuiltinRecord(kClassWaveFileReader, kCategoryFile, 102,
                                                "Velnor Sound Stream Wave File Reader", &WaveFileReader::Create);
StreamClassInfo gId3FileReader = BuiltinRecord(kClassId3FileReader, kCategoryFile, 200,
                                               "Velnor Sound Stream ID3TAG File Reader", &Id3FileReader::Create);
// First of the five effector records. Their places in the table are spread out: this one comes
// early, the equaliser in the middle and the three noise reductions near the end.
StreamClassInfo gPcmConverter = BuiltinRecord(kClassPcmConverter, kCategoryEffector, 200,
                                              "Velnor Sound Stream PCM Converter", &PcmConverter::Create);
StreamClassInfo gGraphicEqualizer = BuiltinRecord(kClassGraphicEqualizer, kCategoryEffector, 200,
                                                  "Velnor Sound Stream Graphic Equalizer", &GraphicEqualizer::Create);
StreamClassInfo gHissReduction = BuiltinRecord(kClassHissReduction, kCategoryEffector, 100,
                                               "Velnor Sound Stream Noise reduction effector (Hiss noise)",
                                               &HissReductionEffector::Create);
StreamClassInfo gHumReduction = BuiltinRecord(kClassHumReduction, kCategoryEffector, 100,
                                              "Velnor Sound Stream Noise reduction effector (Hum noise)",
                                              &HumReductionEffector::Create);
StreamClassInfo gCrackleReduction = BuiltinRecord(kClassCrackleReduction, kCategoryEffector, 100,
                                                  "Velnor Sound Stream Noise reduction effector (Crackle noise)",
                                                  &CrackleReductionEffector::Create);
// Input and output settings are one class with two factories, so each id needs its own record and
// its own table entry.
StreamClassInfo gChannelAssignInput = BuiltinRecord(kClassChannelAssignInput, kCategoryBase, 220,
                                                     "Velnor Sound Stream ChannelAssignInputSetting",
                                                     &ChannelAssignSetting::CreateInput);
StreamClassInfo gChannelAssignOutput = BuiltinRecord(kClassChannelAssignOutput, kCategoryBase, 220,
                                                      "Velnor Sound Stream ChannelAssignOutputSetting",
                                                      &ChannelAssignSetting::CreateOutput);
StreamClassInfo gFunctions = BuiltinRecord(kClassFunctions, kCategoryBase, 100, "Velnor Sound Stream Functions",
                                           &StreamFunctions::Create);

// Writes the handle before the call, so the manager sees a complete record. It receives the
// address of the static record itself, not of a temporary, and the address stays valid after the
// return. Registering again with another handle would overwrite the module in the same record.
HRESULT RegisterRecord(IStreamManager& manager, HMODULE module, StreamClassInfo& info) {
  info.module = module;
  return manager.RegisterClass(&info);
}

using Registration = HRESULT (*)(IStreamManager&, HMODULE);

// In the registry's fixed order; classes of later work take their places as they are built.
constexpr Registration kRegistrations[] = {
    [](IStreamManager& manager, HMODULE module) { return RegisterRecord(manager, module, gChainManager); },
    [](IStreamManager& manager, HMODULE module) { return RegisterRecord(manager, module, gStandardPin); },
    // One routine for both base-stream records.
    [](IStreamManager& manager, HMODULE module) {
      // If the first record fails, the second is not tried. If only the second fails, the first
      // stays registered although the routine reports failure.
      const HRESULT result = RegisterRecord(manager, module, gBaseStream);
      return FAILED(result) ? result : RegisterRecord(manager, module, gBaseStream2);
    },
    [](IStreamManager& manager, HMODULE module) { return RegisterRecord(manager, module, gRawFile); },
    [](IStreamManager& manager, HMODULE module) { return RegisterRecord(manager, module, gRiffFile); },
    [](IStreamManager& manager, HMODULE module) { return RegisterRecord(manager, module, gAudioPacket); },
    [](IStreamManager& manager, HMODULE module) { return RegisterRecord(manager, module, gPcmConverter); },
    [](IStreamManager& manager, HMODULE module) { return RegisterRecord(manager, module, gId3Tag); },
    [](IStreamManager& manager, HMODULE module) { return RegisterRecord(manager, module, gWorker); },
    [](IStreamManager& manager, HMODULE module) { return RegisterRecord(manager, module, gId3FileReader); },
    [](IStreamManager& manager, HMODULE module) { return RegisterRecord(manager, module, gWaveFileReader); },
    [](IStreamManager& manager, HMODULE module) { return RegisterRecord(manager, module, gSourceInfo); },
    [](IStreamManager& manager, HMODULE module) { return RegisterRecord(manager, module, gListInfo); },
    [](IStreamManager& manager, HMODULE module) { return RegisterRecord(manager, module, gGraphicEqualizer); },
    [](IStreamManager& manager, HMODULE module) { return RegisterRecord(manager, module, gEnumObjects); },
    [](IStreamManager& manager, HMODULE module) { return RegisterRecord(manager, module, gFunctions); },
    [](IStreamManager& manager, HMODULE module) { return RegisterRecord(manager, module, gWorker2); },
    [](IStreamManager& manager, HMODULE module) { return RegisterRecord(manager, module, gHissReduction); },
    [](IStreamManager& manager, HMODULE module) { return RegisterRecord(manager, module, gHumReduction); },
    [](IStreamManager& manager, HMODULE module) { return RegisterRecord(manager, module, gCrackleReduction); },
    [](IStreamManager& manager, HMODULE module) { return RegisterRecord(manager, module, gChannelAssignInput); },
    [](IStreamManager& manager, HMODULE module) { return RegisterRecord(manager, module, gChannelAssignOutput); },
};

}  // namespace

// Stops at the first failure and returns its code without taking back earlier registrations. If
// the raw file record, the fourth routine, fails, four records are already registered: manager,
// pin and the two base streams. The classes after it are not tried. Success codes other than S_OK
// are not passed on.
HRESULT BuiltinClasses::RegisterAll(IStreamManager& manager) {
  for (Registration registration : kRegistrations) {
    // A null module marks the class as belonging to no separately loaded library, which fits the
    // empty unload callback.
    const HRESULT result = registration(manager, nullptr);
    if (FAILED(result)) {
      return result;
    }
  }
  return S_OK;
}
