// Stream instances: lookup by source and format, references, the files' lifetime under TempLogging,
// the store file's round trip and its damaged or planted forms, and readers.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "com/com_ptr.h"
#include "engine/core/instance_interfaces.h"
#include "engine/core/stream_instance_mgr.h"
#include "engine/core/stream_interfaces.h"
#include "kernel/files.h"
#include "kernel/handles.h"
#include "kernel/tempfiles.h"
#include "testing/test_support.h"

namespace {

using vs::com::ComPtr;

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// Builds a look-up key with the write time left zero, since the manager takes the time from the
// source itself. The defaults are the format most tests share, so a test names just the field it
// wants to differ.
StreamInstanceKey KeyOf(const std::string& path, WORD channels = 2, WORD bits = 16, DWORD rate = 44100) {
  StreamInstanceKey key{};
  // strncpy writes no terminator when the path fills the count; the zeroed last byte, which the
  // count leaves out, supplies it.
  std::strncpy(key.path, path.c_str(), MAX_PATH - 1);
  key.channels = channels;
  key.bitsPerSample = bits;
  key.sampleRate = rate;
  return key;
}

struct Files {
  std::string data;
  std::string peak;
};

// A data and a peak file made by the engine's data stream, holding `bytes` of a ramp.
Files MakeFiles(DWORD bytes = 4096) {
  // The stream is local and is released on return, so the two files have to outlive it: callers
  // get nothing but their names.
  ComPtr<IDataStream> stream;
  EXPECT_EQ(CreateStreamObject(IID_IDataStream, stream.ReleaseAndGetVoidAddressOf()), S_OK);
  WaveFormat format;
  format.SetPcm(44100, 16, 2);
  EXPECT_EQ(stream->Create(&format, 1024), S_OK);
  std::vector<char> ramp(bytes);
  // The ramp wraps at 256, so a byte read back tells its offset: offset 200 holds 200, and offset
  // 300 holds 44. The reader tests rely on this.
  for (DWORD i = 0; i < bytes; ++i) ramp[i] = static_cast<char>(i);
  stream->Write(ramp.data(), bytes, nullptr);
  stream->Close();
  char data[MAX_PATH] = {};
  char peak[MAX_PATH] = {};
  // The names are asked for after Close, so the stream must still know them then. The length
  // passed is one short of the zeroed arrays, which leaves room for a terminator.
  stream->GetFileName(data, MAX_PATH - 1);
  stream->GetPeakFileName(peak, MAX_PATH - 1);
  return {data, peak};
}

// Holds the manager for the length of one test, through two interfaces of the same object, plus a
// source file on disk. The source has to exist, because CreateInstance fails with
// ERROR_FILE_NOT_FOUND for a path that is not there.
class Instances : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here makes gtest skip the test body, so tests can use manager_ and store_
    // without checking them.
    ASSERT_EQ(GetStreamInstanceMgr(manager_.ReleaseAndGetAddressOf()), S_OK);
    ASSERT_EQ(manager_.As(&store_), S_OK);
    source_ = vs::testing::TestPath("source.wav");
    vs::testing::WriteFile(source_, "RIFF");
  }
  // Runs after the test body has returned, so instances held by a test's local pointers are
  // released before the manager's references go.
  void TearDown() override {
    store_.Reset();
    manager_.Reset();
  }

  // Makes or finds the instance for the key, then gives it its files. SetFiles also registers it
  // with the store, which takes a reference of its own: dropping the returned pointer does not by
  // itself end the instance.
  ComPtr<IStreamInstance> Import(const StreamInstanceKey& key, const Files& files) {
    ComPtr<IStreamInstance> instance;
    EXPECT_EQ(manager_->CreateInstance(&key, instance.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(instance->SetFiles(files.data.c_str(), files.peak.c_str()), S_OK);
    return instance;
  }

  // Asked anew on each call, because SetFolder changes the answer in the middle of a test.
  std::string StorePath() {
    char path[MAX_PATH] = {};
    store_->GetStorePath(path, MAX_PATH - 1);
    return path;
  }

  ComPtr<IStreamInstanceMgr> manager_;
  ComPtr<IStreamInstanceStore> store_;
  std::string source_;
};

TEST_F(Instances, ManagerIsOneObjectWhileHeld) {
  ComPtr<IStreamInstanceMgr> again;
  ASSERT_EQ(GetStreamInstanceMgr(again.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(again.Get(), manager_.Get());
  EXPECT_EQ(GetStreamInstanceMgr(nullptr), E_POINTER);
  char system[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, system);
  // The name is joined without a separator because GetTempPathA returns a folder that already ends
  // in one.
  EXPECT_EQ(StorePath(), std::string(system) + "VNSTREAM.dat");
}

TEST_F(Instances, SameSourceAndFormatGiveTheSameInstanceWithItsOwnReference) {
  const StreamInstanceKey key = KeyOf(source_);
  ComPtr<IStreamInstance> first, second, other;
  ASSERT_EQ(manager_->CreateInstance(&key, first.ReleaseAndGetAddressOf()), S_OK);
  ASSERT_EQ(manager_->CreateInstance(&key, second.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(first.Get(), second.Get());
  // Releasing one holder leaves the other's instance alive.
  second.Reset();
  StreamInstanceKey read{};
  first->GetKey(&read);
  EXPECT_STREQ(read.path, source_.c_str());
  // The key passed in had a zero write time, so a non-zero one here shows that the manager filled
  // it from the source file.
  EXPECT_NE(read.lastWrite.dwLowDateTime | read.lastWrite.dwHighDateTime, 0u);

  // Same path, one channel instead of two: the format is part of an instance's identity, so this
  // has to be a second object.
  const StreamInstanceKey mono = KeyOf(source_, 1);
  ASSERT_EQ(manager_->CreateInstance(&mono, other.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_NE(other.Get(), first.Get());
  // The rate alone tells two instances of one source apart, in creation and in look-up.
  const StreamInstanceKey faster = KeyOf(source_, 2, 16, 48000);
  ComPtr<IStreamInstance> resampled, found;
  ASSERT_EQ(manager_->CreateInstance(&faster, resampled.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_NE(resampled.Get(), first.Get());
  ASSERT_EQ(manager_->FindInstance(&faster, found.ReleaseAndGetAddressOf(), 0), S_OK);
  EXPECT_EQ(found.Get(), resampled.Get());
  ASSERT_EQ(manager_->FindInstance(&key, found.ReleaseAndGetAddressOf(), 0), S_OK);
  EXPECT_EQ(found.Get(), first.Get());

  // No file was written at this path, and creation must report that instead of making an instance
  // without a write time.
  const StreamInstanceKey missing = KeyOf(vs::testing::TestPath("none.wav"));
  ComPtr<IStreamInstance> none;
  EXPECT_EQ(manager_->CreateInstance(&missing, none.ReleaseAndGetAddressOf()), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
}

TEST_F(Instances, FindBySourceWithOrWithoutTime) {
  const StreamInstanceKey key = KeyOf(source_);
  ComPtr<IStreamInstance> made;
  ASSERT_EQ(manager_->CreateInstance(&key, made.ReleaseAndGetAddressOf()), S_OK);
  // A touched source: the time no longer matches.
  FILETIME later{};
  StreamInstanceKey stored{};
  made->GetKey(&stored);
  later = stored.lastWrite;
  // One step of the high half is 2^32 units of 100 ns, about 429 seconds, so the new time differs
  // even on a file system that stores coarse times.
  later.dwHighDateTime += 1;
  HANDLE file = CreateFileA(source_.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  SetFileTime(file, nullptr, nullptr, &later);
  CloseHandle(file);

  ComPtr<IStreamInstance> found;
  // The last argument chooses whether the write time counts. With 0, path and format are enough
  // and the touched source still finds its instance; with 1, the file's present time is compared
  // with the stored one and the look-up gives S_FALSE.
  EXPECT_EQ(manager_->FindInstance(&key, found.ReleaseAndGetAddressOf(), 0), S_OK);
  EXPECT_EQ(found.Get(), made.Get());
  EXPECT_EQ(manager_->FindInstance(&key, found.ReleaseAndGetAddressOf(), 1), S_FALSE);
  ComPtr<IStreamInstance> fresh;
  // Creation compares the time as well, so a changed source gets a new instance even while the old
  // one is still held.
  ASSERT_EQ(manager_->CreateInstance(&key, fresh.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_NE(fresh.Get(), made.Get());

  // A marker address that is compared but never dereferenced. It shows that a failed look-up
  // leaves the output as it was, so callers must set their pointer before the call or go by the
  // result.
  IStreamInstance* untouched = reinterpret_cast<IStreamInstance*>(0x1);
  const StreamInstanceKey unknown = KeyOf(source_, 6);
  EXPECT_EQ(manager_->FindInstance(&unknown, &untouched, 0), S_FALSE);
  EXPECT_EQ(untouched, reinterpret_cast<IStreamInstance*>(0x1));
  // A null output is allowed and turns the call into a plain test of presence; later tests use it
  // this way.
  EXPECT_EQ(manager_->FindInstance(&key, nullptr, 0), S_OK);
}

TEST_F(Instances, LastReleaseDeletesFilesWithoutTempLogging) {
  ASSERT_EQ(store_->SetTempLogging(0), S_OK);
  const Files files = MakeFiles();
  ComPtr<IStreamInstance> instance = Import(KeyOf(source_), files);
  // Save has to come before the Reset below: while the store keeps its reference, that Reset would
  // not be the last release and the files would stay.
  ASSERT_EQ(manager_->Save(), S_OK);  // the store lets go of its reference
  EXPECT_TRUE(Exists(files.data));
  instance.Reset();
  EXPECT_FALSE(Exists(files.data));
  EXPECT_FALSE(Exists(files.peak));
  // With logging off, Save leaves no store file behind either.
  EXPECT_FALSE(Exists(StorePath()));
}

TEST_F(Instances, FilesNotMadeByTheEngineAreNeverDeleted) {
  ASSERT_EQ(store_->SetTempLogging(0), S_OK);
  const std::string mine = vs::testing::TestPath("QNuser.wav");
  vs::testing::WriteFile(mine, "user data");
  // Recorded audio names its data file as the key's path.
  ComPtr<IStreamInstance> instance;
  const StreamInstanceKey key = KeyOf(mine);
  ASSERT_EQ(manager_->CreateInstance(&key, instance.ReleaseAndGetAddressOf()), S_OK);
  // The source doubles as the peak file, so both names given here belong to the user and both must
  // survive the release.
  ASSERT_EQ(instance->SetFiles(mine.c_str(), source_.c_str()), S_OK);
  instance.Reset();
  EXPECT_TRUE(Exists(mine));
  EXPECT_TRUE(Exists(source_));
}

TEST_F(Instances, StoreRoundTripKeepsFilesAndRestoresInstances) {
  const Files files = MakeFiles();
  const StreamInstanceKey key = KeyOf(source_);
  // Kept as a bare address for comparison, without a reference, so that the store alone keeps the
  // instance alive after the block.
  IStreamInstance* address = nullptr;
  {
    ComPtr<IStreamInstance> instance = Import(key, files);
    address = instance.Get();
  }
  // The store holds it: the instance is alive and found.
  ComPtr<IStreamInstance> found;
  ASSERT_EQ(manager_->FindInstance(&key, found.ReleaseAndGetAddressOf(), 1), S_OK);
  EXPECT_EQ(found.Get(), address);
  // The look-up took a reference; it is dropped so that Save is left with the last one and the
  // instance really goes. Otherwise the S_FALSE look-up further down would still find it.
  found.Reset();
  ASSERT_EQ(manager_->Save(), S_OK);
  EXPECT_TRUE(Exists(files.data));
  EXPECT_TRUE(Exists(files.peak));
  const std::string bytes = vs::testing::ReadFile(StorePath());
  // One registered instance gives exactly one record after the header.
  ASSERT_EQ(bytes.size(), kStoreHeaderSize + kStoreRecordSize);
  EXPECT_EQ(bytes.substr(0, 4), "5.00");
  // The header's texts start 32 bytes apart, at 0, 32 and 64, and the records follow at 96. The
  // length is given to std::string because a literal alone would end at its zero byte.
  EXPECT_EQ(bytes.substr(32, 2), std::string("H\0", 2));
  EXPECT_EQ(bytes.substr(64, 3), std::string("R4\0", 3));
  // Offsets within a record are those of the key's bytes: the channel count lies at 270, low byte
  // first, so 2 is 02 00.
  EXPECT_EQ(bytes.substr(96 + 270, 2), std::string("\x02\x00", 2));
  // The sample rate at 276, low byte first: 44100 is 0xAC44, stored as 44 AC 00 00.
  EXPECT_EQ(bytes.substr(96 + 276, 4), std::string("\x44\xAC\x00\x00", 4));
  // The data file's path comes straight after the 288 bytes of the key.
  EXPECT_EQ(bytes.substr(96 + 288, files.data.size()), files.data);
  EXPECT_EQ(manager_->FindInstance(&key, nullptr, 0), S_FALSE);

  ASSERT_EQ(manager_->Load(), S_OK);
  // Finding it with the time compared shows that the write time survived the trip through the file
  // too.
  ASSERT_EQ(manager_->FindInstance(&key, found.ReleaseAndGetAddressOf(), 1), S_OK);
  int64_t size = 0;
  ASSERT_EQ(found->GetDataSize(&size), S_OK);
  EXPECT_EQ(size, 4096);
  char byte = 0;
  DWORD read = 0;
  ASSERT_EQ(found->ReadData(200, &byte, 1, &read), S_OK);
  // The ramp's value at offset 200. The cast matters where char is signed: both sides are then
  // -56.
  EXPECT_EQ(byte, static_cast<char>(200));

  // Dropped by Retain and saved without logging, the files go.
  found.Reset();
  // A null list of length 0 retains nothing, so the store drops its entry. As found was reset just
  // before, that is the last reference and the files are deleted.
  ASSERT_EQ(store_->Retain(nullptr, 0), S_OK);
  EXPECT_FALSE(Exists(files.data));
  EXPECT_FALSE(Exists(files.peak));
}

TEST_F(Instances, RegisteringTheSameSourceReplacesTheOlderEntry) {
  ASSERT_EQ(store_->SetTempLogging(0), S_OK);
  const Files older = MakeFiles();
  const Files newer = MakeFiles();
  ComPtr<IStreamInstance> a = Import(KeyOf(source_), older);
  a.Reset();  // only the store holds it now
  HANDLE file = CreateFileA(source_.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  // Any time other than the one just written would do. It makes the next CreateInstance return a
  // new instance, so that two instances of one source meet in the store.
  FILETIME later{0, 0x01000000};
  SetFileTime(file, nullptr, nullptr, &later);
  CloseHandle(file);
  ComPtr<IStreamInstance> b = Import(KeyOf(source_), newer);
  // Registering b pushed out the entry for a, which no one else held, so its files went with it.
  EXPECT_FALSE(Exists(older.data));
  EXPECT_TRUE(Exists(newer.data));
}

TEST_F(Instances, DamagedOrStaleStoresNeverFailOrReachOutside) {
  const std::string store = StorePath();
  // Cut short: taken as empty.
  vs::testing::WriteFile(store, "5.00");
  EXPECT_EQ(manager_->Load(), S_OK);

  // A record naming a user's files: ignored, nothing deleted.
  const std::string victim = vs::testing::TestPath("QNvictim.wav");
  vs::testing::WriteFile(victim, "precious");
  const Files stale = MakeFiles();
  const Files incomplete = MakeFiles();
  // Leaves a data file without its peak file, a pair that cannot be restored.
  ASSERT_EQ(unlink(incomplete.peak.c_str()), 0);
  // Builds one raw record: the key at 0, the data path at 288 and the peak path at 548, which is
  // 288 plus the 260 bytes of a MAX_PATH field. Each replace swaps equal lengths, so the record
  // keeps its size and the zero fill ends the paths.
  auto record = [&](const std::string& data, const std::string& peak) {
    std::string r(kStoreRecordSize, '\0');
    BYTE key[kStreamInstanceKeySize];
    KeyToBytes(KeyOf(source_), key);
    r.replace(0, kStreamInstanceKeySize, reinterpret_cast<const char*>(key), kStreamInstanceKeySize);
    r.replace(288, data.size(), data);
    r.replace(548, peak.size(), peak);
    return r;
  };
  std::string header(kStoreHeaderSize, '\0');
  header.replace(0, 4, "5.00");
  header.replace(32, 1, "H");
  header.replace(64, 2, "R4");
  // Two unusable records, then 100 bytes that are too few for a third. Load has to get past all
  // three and still succeed.
  vs::testing::WriteFile(store, header + record(victim, victim) + record(incomplete.data, incomplete.peak) +
                                    std::string(100, 'x'));
  EXPECT_EQ(manager_->Load(), S_OK);
  EXPECT_TRUE(Exists(victim));
  EXPECT_FALSE(Exists(incomplete.data));  // its peak file is missing
  const StreamInstanceKey key = KeyOf(source_);
  // Both records carry this key, so S_FALSE shows that neither was turned into an instance.
  EXPECT_EQ(manager_->FindInstance(&key, nullptr, 0), S_FALSE);

  // Another version: the engine's own files of its records are deleted, nothing is restored.
  std::string old = header;
  // Only the version text differs from the header above, so the different outcome for the complete
  // pair in stale comes from the version alone.
  old.replace(0, 4, "4.00");
  vs::testing::WriteFile(store, old + record(stale.data, stale.peak) + record(victim, victim));
  EXPECT_EQ(manager_->Load(), S_OK);
  EXPECT_FALSE(Exists(stale.data));
  EXPECT_FALSE(Exists(stale.peak));
  // Even while clearing out an old version's files, a record that names a user's file must not
  // cause its deletion.
  EXPECT_TRUE(Exists(victim));
  EXPECT_EQ(manager_->FindInstance(&key, nullptr, 0), S_FALSE);
}

TEST_F(Instances, SetFolderMovesTheStoreFile) {
  const Files files = MakeFiles();
  ComPtr<IStreamInstance> instance = Import(KeyOf(source_), files);
  const std::string old = StorePath();
  // Save has not been called: registering the files has already written the store.
  ASSERT_TRUE(Exists(old));
  const std::string folder = vs::testing::TestPath("moved");
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  // A null name keeps the current file name, and the file moves to the new folder at once.
  ASSERT_EQ(store_->SetFolder((folder + "/").c_str(), nullptr), S_OK);
  EXPECT_EQ(StorePath(), folder + "/VNSTREAM.dat");
  EXPECT_FALSE(Exists(old));
  EXPECT_TRUE(Exists(folder + "/VNSTREAM.dat"));
  // This time the folder has no trailing slash, and the path must still come out with exactly one
  // separator.
  ASSERT_EQ(store_->SetFolder(folder.c_str(), "other.dat"), S_OK);
  EXPECT_EQ(StorePath(), folder + "/other.dat");
  // Without a folder the call changes nothing, so the name given with it is dropped too, yet the
  // result is S_OK.
  ASSERT_EQ(store_->SetFolder(nullptr, "ignored"), S_OK);
  EXPECT_EQ(StorePath(), folder + "/other.dat");
}

TEST_F(Instances, ReadersChooseTheirFileAndStayInTheirRange) {
  const Files files = MakeFiles(4096);
  ComPtr<IStreamInstance> instance = Import(KeyOf(source_), files);
  // The range starts at byte 100 and is 50 bytes long. Positions given to Seek count from its
  // start, not from the start of the file.
  const ReaderKey range{7, 100, 50};
  ComPtr<IStreamInstanceReader> fine, coarse, data;
  // The first argument picks the file: 1023 still reads the data file, while 1024 reads the peak
  // file. The same range on both sides of that limit must therefore give two different readers.
  ASSERT_EQ(instance->GetPeakReader(1023, &range, fine.ReleaseAndGetAddressOf()), S_OK);
  ASSERT_EQ(instance->GetPeakReader(1024, &range, coarse.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_NE(fine.Get(), coarse.Get());
  EXPECT_EQ(instance->GetReader(&range, data.ReleaseAndGetAddressOf(), 4), E_INVALIDARG);

  char buffer[64] = {};
  DWORD read = 0;
  EXPECT_EQ(fine->Read(buffer, 1, &read), E_POINTER);  // not open
  ASSERT_EQ(fine->Open(), S_OK);
  ASSERT_EQ(fine->Seek(0), S_OK);
  ASSERT_EQ(fine->Read(buffer, 4, &read), S_OK);
  EXPECT_EQ(read, 4u);
  EXPECT_EQ(buffer[0], static_cast<char>(100));  // the data file
  // One past the length of 50 is refused; the reader stays usable for the next Seek.
  EXPECT_EQ(fine->Seek(51), E_INVALIDARG);
  ASSERT_EQ(fine->Seek(40), S_OK);
  ASSERT_EQ(fine->Read(buffer, 64, &read), S_OK);
  // From 40, a request for 64 bytes gets the 10 that are left of 50. The first is the file's byte
  // 140, that is 100 + 40.
  EXPECT_EQ(read, 10u);  // cut at the range's end
  EXPECT_EQ(buffer[0], static_cast<char>(140));

  const ReaderKey peakRange{7, 0, 16};
  ASSERT_EQ(instance->GetPeakReader(1024, &peakRange, coarse.ReleaseAndGetAddressOf()), S_OK);
  ASSERT_EQ(coarse->Open(), S_OK);
  // No Seek was made: a freshly opened reader starts at the beginning of its range.
  ASSERT_EQ(coarse->Read(buffer, 64, &read), S_OK);
  EXPECT_EQ(std::string(buffer, read), vs::testing::ReadFile(files.peak).substr(0, 16));
}

TEST_F(Instances, SharedReaderIsClosedByItsLastHolder) {
  const Files files = MakeFiles(4096);
  ComPtr<IStreamInstance> instance = Import(KeyOf(source_), files);
  const ReaderKey range{1, 0, 4096};
  ComPtr<IStreamInstanceReader> a, b;
  ASSERT_EQ(instance->GetReader(&range, a.ReleaseAndGetAddressOf(), 0), S_OK);
  ASSERT_EQ(instance->GetReader(&range, b.ReleaseAndGetAddressOf(), 0), S_OK);
  // Equal keys and the same last argument share one reader, so a and b also share its position and
  // its open state.
  ASSERT_EQ(a.Get(), b.Get());
  ASSERT_EQ(a->Open(), S_OK);
  ASSERT_EQ(b->Open(), S_OK);
  // Opens are counted: after two of them, the first Close must leave the file open for the other
  // holder, and only the second one closes it.
  ASSERT_EQ(a->Close(), S_OK);
  char byte = 0;
  DWORD read = 0;
  ASSERT_EQ(b->Seek(3), S_OK);
  ASSERT_EQ(b->Read(&byte, 1, &read), S_OK);
  EXPECT_EQ(byte, 3);
  ASSERT_EQ(b->Close(), S_OK);
  EXPECT_EQ(b->Seek(0), E_POINTER);
  // A reader released after its instance's last outside reference still finds it.
  a.Reset();
  // The order matters here: a and the instance pointer go first, so b has to reach its instance
  // without any help from the test.
  instance.Reset();
  EXPECT_EQ(b->Open(), S_OK);
}

TEST(InstanceKeys, MadeKeysHoldTheSourceAndItsStreamInTheirFields) {
  struct Case {
    std::string path;
    WORD channel, channels, bits;
    DWORD rate, stream;
    WORD zero;
  };
  // The longest path a key can hold, with one byte of the MAX_PATH field left for the terminator.
  const std::string longest(MAX_PATH - 1, 'a');
  // The values are chosen so that a swapped or misplaced byte shows: stream 0x01020304 must be
  // stored as 04 03 02 01, and rate 48000, or 0xBB80, as 80 BB 00 00.
  for (const Case& c : {Case{"/music/take.wav", 0, 2, 16, 44100, 0, 0}, Case{"/music/take.wav", 3, 1, 32, 48000, 7, 0x1234},
                        Case{longest, 1, 1, 8, 8000, 0x01020304, 0xFFFF}}) {
    SCOPED_TRACE(c.path.size());
    StreamInstanceKey key;
    // Filled with a non-zero pattern so that a field MakeInstanceKey forgets to set shows up in
    // the comparisons below.
    std::memset(&key, 0xAB, sizeof(key));
    ASSERT_TRUE(MakeInstanceKey(c.path.c_str(), c.channel, c.channels, c.bits, c.rate, &key, c.stream, c.zero));
    EXPECT_EQ(std::string(key.path), c.path);
    BYTE bytes[kStreamInstanceKeySize];
    KeyToBytes(key, bytes);
    // The key's bytes from 268 to 287: channel, channels, bits and two zero bytes, then the rate
    // at 276, the stream at 280, the zero field at 284 and two more zero bytes. The store file
    // keeps keys in this layout, so changing it makes existing stores unreadable.
    const BYTE expected[] = {BYTE(c.channel), BYTE(c.channel >> 8), BYTE(c.channels), BYTE(c.channels >> 8), BYTE(c.bits),
                             BYTE(c.bits >> 8), 0, 0, BYTE(c.rate), BYTE(c.rate >> 8), BYTE(c.rate >> 16), BYTE(c.rate >> 24),
                             BYTE(c.stream), BYTE(c.stream >> 8), BYTE(c.stream >> 16), BYTE(c.stream >> 24), BYTE(c.zero),
                             BYTE(c.zero >> 8), 0, 0};
    EXPECT_EQ(std::vector<BYTE>(bytes + 268, bytes + 288), std::vector<BYTE>(expected, expected + sizeof(expected)));
    // The time is the manager's to fill.
    EXPECT_EQ(std::vector<BYTE>(bytes + 260, bytes + 268), std::vector<BYTE>(8, 0));
  }
  // A path that cannot be held whole is refused, and what the key holds of it is cut, never unended.
  StreamInstanceKey key;
  // One character too many. The call returns false but still writes the first MAX_PATH - 1
  // characters with a terminator, so callers must check the result and not just the path.
  EXPECT_FALSE(MakeInstanceKey((longest + "b").c_str(), 0, 2, 16, 44100, &key));
  EXPECT_EQ(std::string(key.path), longest);
}

}  // namespace
