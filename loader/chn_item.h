// One channel of the opened file, as the loader tracks it.
#pragma once

#include <cstdint>

#include "kq3/kq3_reader.h"

namespace loadkq {

class CChnItem {
  public:
    CChnItem(ChannelRecord* channel_record, int32_t channel_index)
        : record(channel_record), index(channel_index) {}

    ChannelRecord* record;  // inside the loader's channel table; not owned
    int32_t index;          // position of the channel in the table
};

}  // namespace loadkq
