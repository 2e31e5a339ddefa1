// A track's five mixing values, as the project file and the engine's mix sources carry them.
#pragma once

struct MixParams {
  float level;         // linear gain, 1.0 unity
  float leftRight;     // -1.0 full left .. 1.0 full right
  float frontRear;     // 1.0 front only .. -1.0 rear only, 0 centre
  float centre;        // level of the centre speaker
  float lowFrequency;  // level of the low-frequency speaker
};
static_assert(sizeof(MixParams) == 20);
