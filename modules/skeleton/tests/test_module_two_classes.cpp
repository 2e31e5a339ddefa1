// A stream module built on the skeleton: a reader with a shared-object getter and its own parser.
// Its callbacks write debug lines so that the tests can follow them.
#include "kernel/debug.h"
#include "modules/skeleton/stream_module.h"
#include "common/stream/stream_object_base.h"

namespace {

// Both ids are padded with spaces to eight characters.
constexpr StreamId kReaderId("TSREAD  ");
constexpr StreamId kParserId("TSPARSE ");

// The ids are template parameters by reference, so an argument must be an object with static
// storage, such as the constants above; a temporary would not compile. Each pair of ids makes a
// distinct class.
template <const StreamId& Id, const StreamId& Category>
class TestObject final : public StreamObjectBase<IStreamObject> {
 protected:
  StreamId ClassId() const override { return Id; }
  StreamId CategoryId() const override { return Category; }
};

using Reader = TestObject<kReaderId, kCategoryReader>;
using Parser = TestObject<kParserId, kCategoryFile>;

HRESULT CreateReader(DWORD idLo, DWORD idHi, void** out) { return CreateStreamObject<Reader>(kReaderId, idLo, idHi, out); }
HRESULT CreateParser(DWORD idLo, DWORD idHi, void** out) { return CreateStreamObject<Parser>(kParserId, idLo, idHi, out); }

HRESULT UnloadReader() {
  OutputDebugStringA("unload TSREAD\n");
  return S_OK;
}
HRESULT UnloadParser() {
  OutputDebugStringA("unload TSPARSE\n");
  return S_OK;
}

// GetShared hands out the address of this one object, so repeated calls give the same pointer and
// a caller must not free it.
int shared = 0;
HRESULT GetShared(void** object) {
  OutputDebugStringA("getter TSREAD\n");
  *object = &shared;
  return S_OK;
}

LocalizedString filterText(2401, "Test Files (*.tst)");
LocalizedString* const strings[] = {&filterText};

// The getter is the last argument here; the parser's record leaves it out.
StreamClassInfo reader = MakeClassRecord(212, kReaderId, kCategoryReader, &CreateReader, &UnloadReader,
                                         "Test Reader", "", "tst", "Test Files (*.tst)", &GetShared);
StreamClassInfo parser = MakeClassRecord(100, kParserId, kCategoryFile, &CreateParser, &UnloadParser,
                                         "Test File Parser", "", nullptr, nullptr);

// The definition is built from the addresses of both records, which have static storage and so
// outlive any use of it through ThisStreamModule.
const StreamModuleDefinition definition{StreamModuleShape::ReaderWithParser, &reader, &parser, 124, 100, strings, true};

}  // namespace

const StreamModuleDefinition& ThisStreamModule() { return definition; }
