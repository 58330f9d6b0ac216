// Where the error and notice boxes go: a host-installed handler, or the default presenter.
#pragma once

#include <string>
#include <vector>

#include "loadkq/loadkq_ext.h"

namespace loadkq {

enum class BoxKind { error = KQ_MESSAGE_ERROR, notice = KQ_MESSAGE_NOTICE };

// Shows one box on the calling thread and returns when it has been dealt with.
void PresentBox(BoxKind kind, const char* title, const char* text);

// A null handler restores the default presenter.
void SetMessageHandler(kq_message_handler handler, void* context);

// While one lives, the boxes raised on its thread are collected in it instead of shown, so
// that a call can hand them to the program. Captures nest; the innermost one collects.
class MessageCapture {
  public:
    MessageCapture() noexcept;
    ~MessageCapture();
    MessageCapture(const MessageCapture&) = delete;
    MessageCapture& operator=(const MessageCapture&) = delete;

    std::vector<std::string> errors;   // texts of error boxes, without their line end
    std::vector<std::string> notices;  // texts of notice boxes
    // Why a line of the call could not be written to the log file ("recod.log: Permission
    // denied"); empty when every line was written or no log file is set.
    std::string lost_line;
    // The system's reason behind the call's failure, where there is one ("cannot open
    // PATH: No such file or directory"); empty otherwise.
    std::string cause;

  private:
    MessageCapture* outer;
};

// The capture of the calling thread, or null.
MessageCapture* ActiveCapture() noexcept;

}  // namespace loadkq
