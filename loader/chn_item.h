// One channel of the opened file, as the loader tracks it.
#pragma once

#include "kq3/kq3_reader.h"

namespace loadkq {

class CChnItem {
  public:
    explicit CChnItem(ChannelRecord* channel_record) : record(channel_record) {}

    ChannelRecord* record;  // inside the loader's channel table; not owned
};

}  // namespace loadkq
