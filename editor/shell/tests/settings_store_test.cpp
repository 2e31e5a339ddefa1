// Delete Temporary Files: the instance store keeps what the open documents hold, imported files'
// instances included, and drops the rest.
#include "editor/document/tests/doc_fixture.h"
#include "editor/document/testing/test_document.h"
#include "editor/shell/stream_instance_walk.h"

namespace vs::doctest {
namespace {

using vs::com::ComPtr;

class TemporaryFilesTest : public DocumentTest {
 protected:
  static IStreamInstanceStore* Store() {
    static ComPtr<IStreamInstanceStore> store = [] {
      ComPtr<IStreamInstanceStore> s;
      ComPtr<IStreamInstanceMgr>(vs::editortest::HeldManager()).As(&s);
      return s;
    }();
    return store.Get();
  }
  // An instance lives while someone holds it: the store's cache, a track, or the test.
  static StreamInstanceKey KeyOf(ComPtr<IStreamInstance>& instance) {
    StreamInstanceKey key{};
    instance->GetKey(&key);
    instance.Reset();
    return key;
  }
  static bool Alive(const StreamInstanceKey& key) {
    ComPtr<IStreamInstance> found;
    return vs::editortest::HeldManager()->FindInstance(&key, found.ReleaseAndGetAddressOf(), 0) == S_OK;
  }
  static ComPtr<IStreamInstance> TrackInstance(CQnMultiTrackDoc* document, LONG track) {
    std::vector<StreamInstanceKey> keys;
    CollectInstanceKeys(document->GetMultiTrack(), keys);
    ComPtr<IStreamInstance> found;
    if (static_cast<LONG>(keys.size()) > track)
      vs::editortest::HeldManager()->FindInstance(&keys[static_cast<size_t>(track)], found.ReleaseAndGetAddressOf(), 0);
    return found;
  }
};

TEST_F(TemporaryFilesTest, WithoutDocumentsEveryCachedInstanceGoes) {
  vs::editortest::UseStoreFolder();
  ComPtr<IStreamInstance> made = vs::editortest::MakeInstance(100, 1, 44100, 16);
  ASSERT_TRUE(made);
  const StreamInstanceKey loose = KeyOf(made);
  ASSERT_TRUE(Alive(loose));
  EXPECT_EQ(RetainDocumentInstances(Store(), {}), S_OK);
  EXPECT_FALSE(Alive(loose));
}

TEST_F(TemporaryFilesTest, TheInstancesOfADocumentsTracksAreKept) {
  CQnMultiTrackDoc* document = NewDocument();
  ASSERT_TRUE(document);
  // An imported file's instance: its source is not the document's own file.
  AddTrack(document, 2, 500);
  AddTrack(document, 1, 0);
  ComPtr<IStreamInstance> track = TrackInstance(document, 0);
  ASSERT_TRUE(track);
  const StreamInstanceKey imported = KeyOf(track);
  ComPtr<IStreamInstance> made = vs::editortest::MakeInstance(100, 1, 44100, 16, 7);
  ASSERT_TRUE(made);
  const StreamInstanceKey loose = KeyOf(made);
  ASSERT_TRUE(Alive(imported) && Alive(loose));
  std::vector<StreamInstanceKey> keys;
  CollectInstanceKeys(document->GetMultiTrack(), keys);
  EXPECT_EQ(keys.size(), 1u);
  EXPECT_EQ(RetainDocumentInstances(Store(), {document}), S_OK);
  EXPECT_FALSE(Alive(loose));
  EXPECT_TRUE(Alive(imported));
  // The records the store is given name the track's source beside the document's own file, so
  // its cache entry stays.
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_TRUE(SameSource(keys[0], imported));
  EXPECT_EQ(keys[0].bitsPerSample, imported.bitsPerSample);
  EXPECT_EQ(keys[0].sampleRate, imported.sampleRate);
  const StreamInstanceKey own = DocumentKey(*document);
  EXPECT_EQ(own.bitsPerSample, document->GetBitsPerSample());
  EXPECT_EQ(own.sampleRate, document->GetSampleRate());
}

}  // namespace
}  // namespace vs::doctest
