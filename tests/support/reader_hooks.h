// The three reader calls of libkq3.so behind a hook that runs before and after each of them,
// so that a test can change the file, or make allocations fail, between the calls of one
// opening. A test program that links this defines _rdheader, _rdchannel and _rddata itself
// and passes each call on to libkq3.so, which it loads at run time. It defines _rdbegin and
// _rdend too, passed on only while a test asks for them (UseOpeningSteps): otherwise they do
// nothing, and the reader opens the path afresh on every call, as for a caller without them.
#pragma once

#include <functional>

namespace reader_hooks {

enum class Call { header, channels, data };
enum class When { before, after };

// data_call counts the _rddata calls since the last _rdheader, from 0.
using Hook = std::function<void(Call call, When when, int data_call)>;

// Installs hook for every later call; an empty hook removes it.
void Set(Hook hook);

// Whether _rdbegin and _rdend reach the reader, so that an opening keeps its file open.
void UseOpeningSteps(bool on);

}  // namespace reader_hooks
