// The scripted reader as a foreign reader: the three calls only, no opening steps.
#include "fake_reader.h"

namespace fake {

bool HasOpeningSteps() {
    return false;
}

}  // namespace fake
