// Where the error and notice boxes go: a host-installed handler, or the default presenter.
#pragma once

#include "loadkq/loadkq_ext.h"

namespace loadkq {

enum class BoxKind { error = KQ_MESSAGE_ERROR, notice = KQ_MESSAGE_NOTICE };

// Shows one box on the calling thread and returns when it has been dealt with.
void PresentBox(BoxKind kind, const char* title, const char* text);

// A null handler restores the default presenter.
void SetMessageHandler(kq_message_handler handler, void* context);

}  // namespace loadkq
