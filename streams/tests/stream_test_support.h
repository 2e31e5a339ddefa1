// Helpers of the stream manager's tests: class records and a profile held in memory.
#pragma once

#include <map>
#include <string>

#include "common/stream/class_info.h"
#include "common/stream/stream_profile.h"

namespace streams_test {

// info{} clears the remaining fields, so extensions, the extra table, module and unload are null
// until a test sets them. The full size is needed for RegisterClass to accept the record.
// description is stored as a pointer, so the text must live until the record is registered.
inline StreamClassInfo Record(StreamId id, StreamId category, const char* description = "description",
                              StreamFactory factory = nullptr) {
  StreamClassInfo info{};
  info.size = sizeof(StreamClassInfo);
  info.version = 100;
  info.classId = id;
  info.categoryId = category;
  info.factory = factory;
  info.description = description;
  return info;
}

// Values by "section/name"; counts its references.
class MemoryProfile final : public IStreamProfile {
 public:
  LONG AddRef() override { return ++count; }
  // Never deletes at zero, so a profile can live on the stack and its count can still be read
  // after the last release.
  LONG Release() override { return --count; }
  HRESULT QueryInterface(DWORD, DWORD, void**) override { return E_NOINTERFACE; }
  uint64_t GetClassId() override { return StreamId().Value(); }
  void Destroy(DWORD) override {}
  // Any name opens, even one without values. The open section is part of each key: "LangPath" in
  // section "Lang" is looked up as "Lang/LangPath".
  HRESULT OpenSection(const char* name, DWORD) override {
    section = name;
    return S_OK;
  }
  // Clearing the name lets a test check that the code under test closed what it opened.
  HRESULT CloseSection() override { return section.clear(), S_OK; }
  BOOL WriteString(const char* name, const char* text) override {
    strings[section + "/" + name] = text;
    return TRUE;
  }
  BOOL WriteInt(const char* name, LONG value) override {
    ints[section + "/" + name] = value;
    return TRUE;
  }
  BOOL WriteBinary(const char*, const void*, DWORD) override { return FALSE; }
  DWORD GetString(const char* name, const char* defaultText, char* buffer, DWORD size) override {
    auto found = strings.find(section + "/" + name);
    const std::string text = found != strings.end() ? found->second : (defaultText ? defaultText : "");
    // One byte is kept for the terminator, so size must be at least 1. With size 4, "VLRS" becomes
    // "VLR" and 3 is returned.
    const size_t copied = std::min<size_t>(text.size(), size - 1);
    text.copy(buffer, copied);
    buffer[copied] = '\0';
    return static_cast<DWORD>(copied);
  }
  LONG GetInt(const char* name, LONG defaultValue) override {
    auto found = ints.find(section + "/" + name);
    return found != ints.end() ? found->second : defaultValue;
  }
  DWORD GetBinary(const char*, void*, DWORD*) override { return 0; }
  LONG SetKey(const char*) override { return 0; }

  LONG count = 1;
  std::string section;
  std::map<std::string, std::string> strings;
  std::map<std::string, LONG> ints;
};

}  // namespace streams_test
