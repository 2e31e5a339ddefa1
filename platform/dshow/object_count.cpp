/*
 * An atomic counter follows constructions and destructions, whatever threads they happen on.
 */
#include "dshow/object_count.h"

namespace {
std::atomic<LONG> g_objects{0};
}

CBaseObject::CBaseObject(const char*) { ++g_objects; }
CBaseObject::~CBaseObject() { --g_objects; }
LONG CBaseObject::ObjectsActive() { return g_objects.load(); }
