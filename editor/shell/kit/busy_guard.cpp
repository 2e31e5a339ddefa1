/*
 * Guards share one flag without counting, so they must not be nested.
 */
#include "editor/shell/kit/busy_guard.h"

namespace {

bool g_busy = false;

}  // namespace

BusyGuard::BusyGuard() { g_busy = true; }
BusyGuard::~BusyGuard() { g_busy = false; }
bool BusyGuard::Busy() { return g_busy; }
void BusyGuard::Set(bool busy) { g_busy = busy; }
