// The effector interface: a stream node of category "VNEFCT  " that sits between an upstream and a
// downstream stream and transforms the packets passing through it.
#pragma once

#include "common/stream/stream_node.h"

inline constexpr StreamId kInterfaceEffector("VNEFCT  ");

class IStreamEffector : public IStreamNode {
 protected:
  ~IStreamEffector() = default;
};
