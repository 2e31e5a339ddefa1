// The reserved slots: 57 answers at once, the others after taking the library's lock.
#include "cd/discwriter/mutex_guard.h"
#include "cd/discwriter/writer_object.h"

namespace discwriter {

// Slots that do no work: their parameters are unnamed and ignored, and they report success. Except
// for the first, they construct the lock guard, so a call takes its turn with other users of the
// lock before it returns.
int32_t DiscWriterObject::Reserved57(int32_t) { return disc_writer::kOk; }


// Owned() is not asked here, nor in the slots below, because nothing shared is touched: the answer
// is kOk whether or not the lock was obtained.
int32_t DiscWriterObject::Reserved59(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {
  ApiMutexGuard guard;
  return disc_writer::kOk;
}

int32_t DiscWriterObject::Reserved60(int32_t, int32_t, int32_t) {
  ApiMutexGuard guard;
  return disc_writer::kOk;
}

int32_t DiscWriterObject::Reserved61(int32_t, int32_t, int32_t) {
  ApiMutexGuard guard;
  return disc_writer::kOk;
}

int32_t DiscWriterObject::Reserved62(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {
  ApiMutexGuard guard;
  return disc_writer::kOk;
}

int32_t DiscWriterObject::Reserved63(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {
  ApiMutexGuard guard;
  return disc_writer::kOk;
}

int32_t DiscWriterObject::Reserved64(int32_t, int32_t, int32_t, int32_t, int32_t) {
  ApiMutexGuard guard;
  return disc_writer::kOk;
}

int32_t DiscWriterObject::Reserved65(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {
  ApiMutexGuard guard;
  return disc_writer::kOk;
}

int32_t DiscWriterObject::Reserved66(int32_t, int32_t, int32_t) {
  ApiMutexGuard guard;
  return disc_writer::kOk;
}

}  // namespace discwriter
