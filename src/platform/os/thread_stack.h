// Where the calling thread's stack lies: tells an object that a scope holds (and frees
// as it ends) from one made with new.
#pragma once

namespace os {

// Whether Address lies in the stack of the calling thread. False when the stack's
// bounds cannot be read.
bool OnThisThreadsStack(const void* Address);

}  // namespace os
