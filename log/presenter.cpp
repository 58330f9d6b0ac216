/*
 * Routes each error or notice box to one of three places: the innermost capture on the calling
 * thread, else the installed handler, else the system's message box. Captures form a per-thread
 * stack linked through outer, so they need no lock. The handler pair is shared by all threads and
 * is read and replaced under one mutex.
 */
#include "presenter.h"

#include <mutex>

#include "platform/message_box.h"

namespace loadkq {
namespace {

struct Presenter {
    kq_message_handler handler = nullptr;
    void* context = nullptr;
};

// Guards only the handler pair, never held while a box is shown.
std::mutex& PresenterMutex() {
    static std::mutex mutex;
    return mutex;
}

Presenter& CurrentPresenter() {
    static Presenter presenter;
    return presenter;
}

void DefaultPresent(BoxKind kind, const char* title, const char* text) {
    platform::ShowMessageBox(
        kind == BoxKind::error ? platform::BoxIcon::error : platform::BoxIcon::warning, title,
        text);
}

thread_local MessageCapture* active_capture = nullptr;

}  // namespace

MessageCapture::MessageCapture() noexcept : outer(active_capture) {
    active_capture = this;
}

MessageCapture::~MessageCapture() {
    // Captures must end in reverse order of their creation, or this restores the wrong one.
    active_capture = outer;
}

MessageCapture* ActiveCapture() noexcept {
    return active_capture;
}

void PresentBox(BoxKind kind, const char* title, const char* text) {
    if (MessageCapture* capture = active_capture) {
        std::string message(text);
        // AddMessage ends its line with '\n'; one is dropped here.
        if (kind == BoxKind::error && !message.empty() && message.back() == '\n')
            message.pop_back();
        (kind == BoxKind::error ? capture->errors : capture->notices).push_back(std::move(message));
        return;
    }
    // Copied so that the handler runs unlocked and may itself call SetMessageHandler; a replaced
    // handler can therefore still be running afterwards.
    Presenter presenter;
    {
        std::lock_guard<std::mutex> guard(PresenterMutex());
        presenter = CurrentPresenter();
    }
    if (presenter.handler != nullptr) {
        presenter.handler(static_cast<int>(kind), title, text, presenter.context);
    } else {
        DefaultPresent(kind, title, text);
    }
}

void SetMessageHandler(kq_message_handler handler, void* context) {
    std::lock_guard<std::mutex> guard(PresenterMutex());
    CurrentPresenter() = Presenter{handler, handler != nullptr ? context : nullptr};
}

}  // namespace loadkq
