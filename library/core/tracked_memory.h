// Test switch of the tracked allocator: makes one chosen request for memory fail as an exhausted
// heap would, so that tests can walk every failure path of an operation.
#pragma once

namespace zq {

// From now on, the `nth` request (1 and up) of TrackedAlloc, TrackedAllocZero or TrackedRealloc
// fails as if the heap were exhausted; later ones succeed again. 0 switches it off. Either way the
// count of requests starts again from 0.
void FailNthAllocation(int nth);

// Requests counted since the switch was last set: when it is below `nth`, the failure never came.
int AllocationRequestsCounted();

}  // namespace zq
