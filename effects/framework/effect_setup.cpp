/*
 * Defines the setup pin table; both pins point at one audio entry, whose GUID_NULL subtype is the
 * wildcard.
 */
#include "effects/framework/effect_setup.h"

namespace {
const AMOVIESETUP_MEDIATYPE kAudio = {&MEDIATYPE_Audio, &GUID_NULL};
}

const AMOVIESETUP_PIN kEffectSetupPins[2] = {
    {u"Input", FALSE, FALSE, FALSE, FALSE, &GUID_NULL, u"Output", 1, &kAudio},
    {u"Output", FALSE, TRUE, FALSE, FALSE, &GUID_NULL, u"Input", 1, &kAudio},
};
