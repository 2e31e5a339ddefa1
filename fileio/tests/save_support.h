// The save tests' fixture: fixtures converted into multitracks, and saves run to their end.
#pragma once

#include "fileio/file_examiner.h"
#include "fileio/tests/fileio_test_support.h"
#include "fileio/tests/multitrack_maker.h"

namespace fileio_test {

// Turns sound files into multitracks and multitracks back into files for the save tests. Load
// examines and converts a file and builds tracks from the result; Save sets the multitrack and
// mixdown on the helper and starts the write. Both wait for the owner's close before they ask for
// the job's result. One instance manager, made on first use, serves all loads.
inline IStreamInstanceMgr* InstanceManager() {
  static vs::com::ComPtr<IStreamInstanceMgr> manager = [] {
    vs::com::ComPtr<IStreamInstanceMgr> made;
    VnGetStreamInstanceMgr(made.ReleaseAndGetAddressOf());
    return made;
  }();
  return manager.Get();
}

struct SaveTest : ConvertTest {
  // The fixture converted split into a multitrack of mono float tracks.
  void Load(const std::string& path, MadeMultiTrack& made) {
    BYTE record[kFileInfoRecordSize] = {};
    ASSERT_EQ(helper->GetFileFormat(nullptr, path.c_str(), -1, 0, record), S_OK);
    const FileInfoRecord info = FileInfoRecord::Read(record);
    Owner owner;
    char** names = nullptr;
    ASSERT_EQ(helper->StartConvert(owner.hwnd, path.c_str(), record, nullptr, &names, 0, nullptr, nullptr, nullptr,
                                   nullptr, nullptr, 1, 2),
              S_OK);
    ASSERT_TRUE(owner.WaitForClose(*impl));
    ASSERT_EQ(helper->GetJobResult(), S_OK);
    std::vector<std::string> list;
    // A split convert gives a data and a peak name per channel: stereo yields four names and so
    // two mono tracks.
    for (WORD i = 0; i < info.Channels() * 2; ++i) list.emplace_back(names[i]);
    fileio::FreeLocked(names);
    ASSERT_EQ(MakeMultiTrack(InstanceManager(), path, list, 1, info.readRate, fileio::ContainerBits(info.readBits), made),
              S_OK);
  }
  HRESULT Save(const std::string& path, LONG kind, WORD bits, IMultiTrack* multitrack, LONG mixed,
               const fileio::FileMarkers& markers, Owner& owner, ISaveObject* saveObject = nullptr,
               const std::string& videoPath = "") {
    FileInfoRecord info;
    info.kind = kind;
    info.readBits = bits;
    BYTE record[kFileInfoRecordSize] = {};
    info.Write(record);
    WORD count = 0;
    BYTE* block = fileio::MarkerBlock(markers, &count);
    BYTE* loop = fileio::LoopBlock(markers);
    helper->SetMultiTrack(multitrack);
    helper->SetMixdown(mixed, 0);
    const HRESULT started =
        helper->StartSave(owner.hwnd, path.c_str(), videoPath.c_str(), record, saveObject, count, block, 0, 0, nullptr, loop);
    // The blocks are freed once StartSave returns, whether or not it started, so the job can't
    // rely on them while it runs.
    fileio::FreeLocked(block);
    fileio::FreeLocked(loop);
    if (FAILED(started)) return started;
    // E_ABORT here means that the close never came, as distinct from the job's own result.
    if (!owner.WaitForClose(*impl)) return E_ABORT;
    return helper->GetJobResult();
  }
};

}  // namespace fileio_test
