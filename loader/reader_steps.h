// The reader's optional opening steps: a reader that has them keeps what it opened for one
// opening until the caller ends it, so that the calls of one export share one opened file. A
// reader without them is called exactly as before.
#pragma once

#include "kq3/kq3_reader.h"

namespace loadkq {

struct OpeningSteps {
    int32_t(KQ3_CALL* begin)(FileHeader* header, void* scratch) = nullptr;
    int32_t(KQ3_CALL* end)(FileHeader* header, void* scratch) = nullptr;
};

// The reader's steps, both or neither.
const OpeningSteps& ReaderOpeningSteps();

// The calling thread's scratch block for the reader: zero when made, never touched by the
// library, the same for every reader call on the thread.
unsigned char* ThreadReaderScratch();

}  // namespace loadkq
