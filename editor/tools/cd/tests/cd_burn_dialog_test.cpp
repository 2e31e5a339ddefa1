// The Burn CD dialog over the test burn module.
#include <gtest/gtest.h>
