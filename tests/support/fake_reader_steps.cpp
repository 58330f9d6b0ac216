// The optional opening steps of the scripted reader, for the programs that test the loader
// with them; the scripted reader without this file has none.
#include "fake_reader.h"
#include "kq3/kq3_reader.h"

namespace fake {

bool HasOpeningSteps() {
    return true;
}

}  // namespace fake

extern "C" int32_t _rdbegin(FileHeader*, void*) {
    ++fake::script().begins;
    return 0;
}

extern "C" int32_t _rdend(FileHeader*, void*) {
    ++fake::script().ends;
    return 0;
}
