// How many records a pool of the library holds: it grows in whole steps only, so a pool
// asked for maxNum records in steps of growNum holds the largest multiple of growNum not
// above maxNum. No GoogleTest here: the stress program and the fuzz harnesses use it too.
#pragma once

#include <cstdint>

namespace tv::test {

// One record at a time when growNum is 0.
inline uint64_t PoolCapacity(uint64_t growNum, uint64_t maxNum) {
  return growNum == 0 ? maxNum : maxNum / growNum * growNum;
}

// The pools of the hashes and the variable heap grow by a quarter of their maximum: 48
// records for 50, 3 for 3.
inline uint64_t QuarterStepPoolCapacity(uint64_t maxNum) { return PoolCapacity(maxNum / 4, maxNum); }

}  // namespace tv::test
