// The multitrack: format, track list, song length, selection and its notifications, the switches
// it pushes into tracks, and the loop range.
#include <gtest/gtest.h>

#include <vector>

#include "engine/core/tests/song_test_support.h"

namespace {

using namespace songtest;

// One OnChange call as the sink received it, without the notifier that sent it.
struct Change {
  LONG code;
  LONG value;
};

// Keeps the notifications in the order they came, and counts references without ever deleting
// itself. It can therefore live on a test's stack, and refs starts at 1 for that owner.
class RecordingSink final : public IChangeSink {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
    // Answers only for the two interfaces it has; like any QueryInterface it adds the reference
    // that the caller will release.
    if (riid == IID_IUnknown || riid == IID_IChangeSink) {
      *object = this;
      AddRef();
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
  STDMETHODIMP_(ULONG) Release() override { return --refs; }
  STDMETHODIMP OnChange(IChangeNotifier*, LONG code, LONG value) override {
    changes.push_back({code, value});
    return S_OK;
  }
  ULONG refs = 1;
  std::vector<Change> changes;
};

// Gives each test a fresh, empty song. Selection, notifier and position control are further
// interfaces of that same object, reached through As.
class MultiTrack : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(CreateMultiTrack(song_.ReleaseAndGetAddressOf()), S_OK); }

  ComPtr<ITrack> Add(WORD channels = 2) {
    ComPtr<ITrack> track;
    // Position -1 appends, so tracks stand in the order of the Add calls.
    EXPECT_EQ(song_->CreateTrack(nullptr, channels, track.ReleaseAndGetAddressOf(), -1), S_OK);
    return track;
  }
  ComPtr<IMultiTrackSelection> Selection() {
    ComPtr<IMultiTrackSelection> selection;
    EXPECT_EQ(song_.As(&selection), S_OK);
    return selection;
  }

  ComPtr<IMultiTrack> song_;
};

TEST_F(MultiTrack, FormatStoresWideIntegersAsFloatAndReachesTracksOnApply) {
  struct Case {
    WORD bits;
    WORD stored;
  };
  // Integer widths above 16 bits are kept as 32, while 8 and 16 stay as given. So 20 and 24 both
  // read back as 32.
  for (const Case& c : {Case{24, 32}, Case{20, 32}, Case{8, 8}, Case{16, 16}}) {
    ASSERT_EQ(song_->SetFormat(c.bits, 22050), S_OK);
    WORD bits = 0;
    DWORD rate = 0;
    song_->GetBitsPerSample(&bits);
    song_->GetSampleRate(&rate);
    EXPECT_EQ(bits, c.stored);
    EXPECT_EQ(rate, 22050u);
  }
  ComPtr<ITrack> track = Add();
  // The track already exists when the format changes; ApplyFormat, unlike SetFormat, is the call
  // that carries it into existing tracks.
  ASSERT_EQ(song_->ApplyFormat(24, 48000), S_OK);
  ComPtr<IClip> clip;
  // An empty range is enough: the clip is wanted just for its format, which shows the one the
  // track now has.
  track->CopyRange(clip.ReleaseAndGetAddressOf(), 0, 0);
  ClipFormat format;
  clip->GetFormat(&format);
  EXPECT_EQ(format.bitsPerSample, 32);
  EXPECT_EQ(format.sampleRate, 48000u);
}

TEST_F(MultiTrack, CreateTrackChecksChannelsAndMirrorsTheSwitches) {
  ComPtr<ITrack> none;
  // Four channels are not supported, and a refused track must not be left in the list.
  EXPECT_EQ(song_->CreateTrack(nullptr, 4, none.ReleaseAndGetAddressOf(), -1), E_NOTIMPL);
  LONG count = -1;
  song_->GetTrackCount(&count);
  EXPECT_EQ(count, 0);

  // Set while there are no tracks yet, so a new track has to take over the switches as they stand
  // when it is created.
  song_->SetLoopMode(1);
  song_->SetWriteAutomation(1);
  ComPtr<ITrack> first = Add(2);
  ComPtr<ITrack> surround = Add(6);
  song_->GetTrackCount(&count);
  EXPECT_EQ(count, 2);
  LONG index = -1;
  EXPECT_EQ(song_->IndexOfTrack(surround.Get(), &index), S_OK);
  EXPECT_EQ(index, 1);
  LONG flag = 0;
  // The mask asks for three flags at once and the answer holds those that are set. Read automation
  // was never switched on, so it is missing.
  surround->GetFlag(kTrackLoop | kTrackReadAutomation | kTrackWriteAutomation, &flag);
  EXPECT_EQ(flag, kTrackLoop | kTrackWriteAutomation);
  // Later switches reach every track.
  EXPECT_EQ(song_->SetReadAutomation(1), S_OK);
  EXPECT_EQ(song_->SetLoopMode(0), S_OK);
  first->GetFlag(kTrackLoop | kTrackReadAutomation, &flag);
  EXPECT_EQ(flag, kTrackReadAutomation);
  IMultiTrack* owner = nullptr;
  first->GetOwner(&owner);
  EXPECT_EQ(owner, song_.Get());
}

TEST_F(MultiTrack, TrackListMovesRemovesAndFindsById) {
  ComPtr<ITrack> a = Add(), b = Add(), c = Add();
  // The order a, b, c becomes c, a, b, which is why b is found at index 2 further down.
  EXPECT_EQ(song_->MoveTrack(7, 0), S_OK);  // past the end: the last track
  ComPtr<ITrack> front;
  ASSERT_EQ(song_->GetTrack(0, front.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(front.Get(), c.Get());
  EXPECT_EQ(song_->GetTrack(3, front.ReleaseAndGetAddressOf()), E_INVALIDARG);

  LONG id = -1, index = -1;
  b->GetTrackId(&id);
  EXPECT_EQ(song_->IndexOfTrackById(id, &index), S_OK);
  EXPECT_EQ(index, 2);
  ComPtr<ITrack> found;
  EXPECT_EQ(song_->FindTrackById(id, found.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(found.Get(), b.Get());
  // A marker address, never dereferenced: an unknown id must leave the output as it was.
  ITrack* untouched = reinterpret_cast<ITrack*>(0x1);
  EXPECT_EQ(song_->FindTrackById(-77, &untouched), S_FALSE);
  EXPECT_EQ(untouched, reinterpret_cast<ITrack*>(0x1));

  // Unlike MoveTrack, removal does not fall back to the last track when the index is too large.
  EXPECT_EQ(song_->RemoveTrack(5), E_INVALIDARG);
  EXPECT_EQ(song_->RemoveTrackByPointer(b.Get()), S_OK);
  // The pointer b still holds its track after the removal, so the second call gets a valid object
  // that is just no longer in the list.
  EXPECT_EQ(song_->RemoveTrackByPointer(b.Get()), S_FALSE);
  LONG count = 0;
  song_->GetTrackCount(&count);
  EXPECT_EQ(count, 2);

  ComPtr<IMultiTrack> empty;
  CreateMultiTrack(empty.ReleaseAndGetAddressOf());
  // With no tracks there is no last one to fall back to, so here even index 0 is an error.
  EXPECT_EQ(empty->MoveTrack(0, 0), E_INVALIDARG);
  EXPECT_EQ(song_->Reserved34(0), E_NOTIMPL);
}

TEST_F(MultiTrack, LengthTakesTheLatestEndOfTracksThatHaveContent) {
  ComPtr<ITrack> a = Add(), b = Add(), c = Add();
  a->InsertStreamInstance(MakeRamp(1000).Get(), 500, 0);  // ends at 1500
  b->InsertStreamInstance(MakeRamp(300).Get(), 2000, 0);  // ends at 2300
  c->SetStart(9000);                                      // empty: ignored
  int64_t length = -1;
  ASSERT_EQ(song_->GetLength(&length, 0), S_OK);
  EXPECT_EQ(length, 2300);
  // Tracks start out selected, so clearing b leaves a as the latest end among the selected ones:
  // 500 + 1000 = 1500.
  b->SetFlag(kTrackSelected, 0);
  ASSERT_EQ(song_->GetLength(&length, kTrackSelected), S_OK);
  EXPECT_EQ(length, 1500);

  ComPtr<IMultiTrack> copy;
  ASSERT_EQ(song_->Clone(copy.ReleaseAndGetAddressOf()), S_OK);
  LONG count = 0;
  copy->GetTrackCount(&count);
  EXPECT_EQ(count, 3);
  ASSERT_EQ(copy->GetLength(&length, 0), S_OK);
  // The clone's length still comes from b, so the copy carries the tracks' content and not just
  // their number.
  EXPECT_EQ(length, 2300);
}

TEST_F(MultiTrack, SelectionIsOrderedAndNotified) {
  RecordingSink sink;
  ComPtr<IChangeNotifier> notifier;
  ASSERT_EQ(song_.As(&notifier), S_OK);
  ASSERT_EQ(notifier->AddSink(&sink), S_OK);
  // Adding the same sink again succeeds without a second entry; otherwise each change below would
  // be recorded twice.
  ASSERT_EQ(notifier->AddSink(&sink), S_OK);
  EXPECT_EQ(sink.refs, 2u);  // one entry, one reference

  auto selection = Selection();
  LONG all = 0;
  EXPECT_EQ(selection->IsSelected(-1, &all), S_OK);
  EXPECT_EQ(all, 1);  // no tracks: all of them are selected

  // Given the wrong way round on purpose: the ends are swapped to 100 and 500, and the change is
  // reported once.
  ASSERT_EQ(selection->SetSelection(500, 100), S_OK);
  int64_t start = 0, end = 0, length = 0;
  selection->GetSelection(&start, &end);
  selection->GetSelectionLength(&length);
  EXPECT_EQ(start, 100);
  EXPECT_EQ(end, 500);
  EXPECT_EQ(length, 400);
  ASSERT_EQ(sink.changes.size(), 1u);
  EXPECT_EQ(sink.changes[0].code, kChangeSelectionRange);
  EXPECT_EQ(sink.changes[0].value, 0);

  // The returned pointers are dropped at once, as the song keeps the tracks itself. Adding tracks
  // sends this sink nothing: the count of changes is still 1 below.
  Add(), Add(), Add();
  // A refused index changes nothing and so must not notify.
  EXPECT_EQ(selection->SetSelected(5, 1), E_INVALIDARG);
  EXPECT_EQ(sink.changes.size(), 1u);
  EXPECT_EQ(selection->SetSelected(1, 0), S_OK);
  LONG selected = -1, count = -1;
  selection->IsSelected(1, &selected);
  selection->GetSelectedCount(&count);
  EXPECT_EQ(selected, 0);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(selection->SelectAll(1), S_OK);
  selection->IsSelected(-1, &all);
  EXPECT_EQ(all, 1);
  ASSERT_EQ(sink.changes.size(), 3u);
  EXPECT_EQ(sink.changes[1].code, kChangeSelectedTracks);
  // For a single track the value is its index; for SelectAll it is -1, the same number that asks
  // IsSelected about all tracks.
  EXPECT_EQ(sink.changes[1].value, 1);
  EXPECT_EQ(sink.changes[2].value, -1);

  // The sink has to be out of the list before the test ends, because the song lives in the fixture
  // and outlasts this stack object. The second removal finds nothing and must not release again,
  // or refs would fall to 0.
  EXPECT_EQ(notifier->RemoveSink(&sink), S_OK);
  EXPECT_EQ(notifier->RemoveSink(&sink), S_OK);
  EXPECT_EQ(sink.refs, 1u);
  notifier->Notify(7, 7);
  EXPECT_EQ(sink.changes.size(), 3u);
}

TEST_F(MultiTrack, LoopRangeAndMasterVolumeAreKeptAsGiven) {
  // The start does not fit in 32 bits, so a narrowed value would show, and it lies after the end,
  // which SetSelection would have swapped.
  const int64_t start = 5000000000LL, end = 100;
  EXPECT_EQ(song_->SetLoopRange(&start, &end), S_OK);
  int64_t s = 0, e = 0;
  EXPECT_EQ(song_->GetLoopRange(&s, &e), S_OK);
  EXPECT_EQ(s, start);  // not ordered
  EXPECT_EQ(e, end);
  EXPECT_EQ(song_->GetLoopRange(nullptr, &e), E_INVALIDARG);
  song_->SetMasterVolume(0.25f);
  float volume = 0;
  song_->GetMasterVolume(&volume);
  // 0.25 is exact in binary, so comparing floats for equality is sound here.
  EXPECT_EQ(volume, 0.25f);
  ComPtr<IPositionControl> control;
  ASSERT_EQ(song_.As(&control), S_OK);
  int64_t position = 0;
  // The interface can be obtained, but the song itself does not supply a position.
  EXPECT_EQ(control->GetPosition(&position), E_NOTIMPL);
}

TEST_F(MultiTrack, TrackEnumeratorFiltersByFlag) {
  ComPtr<ITrack> a = Add(), b = Add(), c = Add();
  b->SetFlag(kTrackMute, 1);
  ComPtr<IEnumTrack> walk;
  ASSERT_EQ(song_->CreateTrackEnum(walk.ReleaseAndGetAddressOf()), S_OK);
  // Reset sets the filter as well as going back to the start: only tracks with the given flag are
  // returned, and 0 lets all of them through.
  walk->Reset(kTrackMute);
  ComPtr<ITrack> next;
  EXPECT_EQ(walk->Next(next.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(next.Get(), b.Get());
  // Track c follows b but is not muted, so the walk has to pass over it and end instead of
  // returning it.
  EXPECT_EQ(walk->Next(next.ReleaseAndGetAddressOf()), S_FALSE);
  walk->Reset(0);
  int seen = 0;
  while (walk->Next(next.ReleaseAndGetAddressOf()) == S_OK) ++seen;
  EXPECT_EQ(seen, 3);
}

}  // namespace
