#include "message_relay.h"

#include <cstdio>

#include "control_bytes.h"
#include "loadkq/loadkq_ext.h"

namespace kq3tool {
namespace {

std::string replaced_path;
std::string shown_path;

// The text as one line: without the newline that error texts end with, with a temporary
// file's name replaced by what the user knows it as, and control bytes escaped as the library
// escapes them (escaping its text again changes nothing).
std::string ShownLine(const char* text) {
    std::string line = text != nullptr ? text : "";
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (!replaced_path.empty()) {
        for (size_t at = 0; (at = line.find(replaced_path, at)) != std::string::npos;
             at += shown_path.size()) {
            line.replace(at, replaced_path.size(), shown_path);
        }
    }
    return loadkq::EscapeControlBytes(line);
}

// Runs inside a library call, so it only prints; it must not call the library, and no
// exception may leave it.
void Relay(int /*kind*/, const char* /*title*/, const char* text, void* /*context*/) {
    try {
        std::fprintf(stderr, "kq3: %s\n", ShownLine(text).c_str());
    } catch (...) {
        std::fprintf(stderr, "kq3: %s\n", text != nullptr ? text : "");
    }
    std::fflush(stderr);
}

}  // namespace

std::string ShownLibraryText(const std::string& text) {
    return ShownLine(text.c_str());
}

void InstallMessageRelay() {
    kq_set_message_handler(Relay, nullptr);
}

void SetShownPath(const std::string& path, const std::string& shown) {
    replaced_path = path;
    shown_path = shown;
}

}  // namespace kq3tool
