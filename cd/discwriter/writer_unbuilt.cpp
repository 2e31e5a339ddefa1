// The slots still to be built: each holds the library's lock like every slot and fails.
#include "cd/discwriter/mutex_guard.h"
#include "cd/discwriter/writer_object.h"

namespace discwriter {




// Whether the lock was gained is not asked, since the answer is kFailed either way. The lists are
// not written, so the caller's values stay as they were.
int32_t DiscWriterObject::GetSpeedLists(int32_t, DriveId*, int32_t*, int32_t*, int32_t*) {
  ApiMutexGuard guard;
  return disc_writer::kFailed;
}



// The six outputs keep whatever the caller had in them, so the result must be tested before a
// state or sector count is read.
int32_t DiscWriterObject::GetDiscStatus(int32_t, DriveId*, int32_t*, int32_t*, int32_t*, int32_t*, int32_t*, int32_t*) {
  ApiMutexGuard guard;
  return disc_writer::kFailed;
}

int32_t DiscWriterObject::GetMediumInfo(int32_t, DriveId*, int32_t*, int32_t*, int32_t*, int32_t*, int32_t*) {
  ApiMutexGuard guard;
  return disc_writer::kFailed;
}


// No pointer is dereferenced, so a null one also gives kFailed and not kNullPointer.
int32_t DiscWriterObject::GetDvdContent(int32_t, DriveId*, int32_t*, int32_t*) {
  ApiMutexGuard guard;
  return disc_writer::kFailed;
}

// The path is neither checked nor opened: a missing image and a readable one get the same answer.
int32_t DiscWriterObject::GetImageInfo(int32_t, const char*, int32_t*, int32_t*, int32_t*) {
  ApiMutexGuard guard;
  return disc_writer::kFailed;
}

int32_t DiscWriterObject::GetImageInfoEx(int32_t, const char*, int32_t*, int32_t*, int32_t*, int32_t*, int32_t*) {
  ApiMutexGuard guard;
  return disc_writer::kFailed;
}

int32_t DiscWriterObject::GetTrackInfo(int32_t, int32_t, int32_t*, int32_t*, int32_t*, int32_t*, int32_t*) {
  ApiMutexGuard guard;
  return disc_writer::kFailed;
}














// No drive is selected and StartJob is not called, so the context's job record stays as it was.
int32_t DiscWriterObject::BeginFileSystem(int32_t, DriveId*, const char*, int32_t, uint32_t, int32_t, int32_t) {
  ApiMutexGuard guard;
  return disc_writer::kFailed;
}

// Frees nothing; a file system held in a job record is ended by EndRunningJob.
int32_t DiscWriterObject::EndFileSystem(int32_t) {
  ApiMutexGuard guard;
  return disc_writer::kFailed;
}

int32_t DiscWriterObject::AddDirectory(int32_t, const char*) {
  ApiMutexGuard guard;
  return disc_writer::kFailed;
}

int32_t DiscWriterObject::AddFile(int32_t, const char*, const char*) {
  ApiMutexGuard guard;
  return disc_writer::kFailed;
}

int32_t DiscWriterObject::SetBootImage(int32_t, const char*, int32_t) {
  ApiMutexGuard guard;
  return disc_writer::kFailed;
}

// No kit input is opened and no recording starts, so there is no job for GetProgress to follow
// from this call.
int32_t DiscWriterObject::RecordFileSystem(int32_t, uint32_t, int32_t, int32_t*) {
  ApiMutexGuard guard;
  return disc_writer::kFailed;
}

int32_t DiscWriterObject::FileSystemToImage(int32_t, const char*, int32_t*) {
  ApiMutexGuard guard;
  return disc_writer::kFailed;
}

// No image file is created and the sector count is left unset.
int32_t DiscWriterObject::DriveToImage(int32_t, DriveId*, const char*, int32_t*) {
  ApiMutexGuard guard;
  return disc_writer::kFailed;
}

int32_t DiscWriterObject::FileSystemToHardDiskImage(int32_t, const char*, int32_t*) {
  ApiMutexGuard guard;
  return disc_writer::kFailed;
}








int32_t DiscWriterObject::BeginVideoCd(int32_t, DriveId*, const char*, int32_t) {
  ApiMutexGuard guard;
  return disc_writer::kFailed;
}

int32_t DiscWriterObject::EndVideoCd(int32_t) {
  ApiMutexGuard guard;
  return disc_writer::kFailed;
}

int32_t DiscWriterObject::AddVideoCdTrack(int32_t, const char*, int32_t*) {
  ApiMutexGuard guard;
  return disc_writer::kFailed;
}

int32_t DiscWriterObject::RecordVideoCd(int32_t, uint32_t, int32_t) {
  ApiMutexGuard guard;
  return disc_writer::kFailed;
}

int32_t DiscWriterObject::ReadTrackToWave(int32_t, DriveId*, int32_t, const char*, int32_t*) {
  ApiMutexGuard guard;
  return disc_writer::kFailed;
}




// The source folder is not walked, and nothing is added to the job's file system.
int32_t DiscWriterObject::AddDirectoryEx(int32_t, const char*, const char*) {
  ApiMutexGuard guard;
  return disc_writer::kFailed;
}





}  // namespace discwriter
