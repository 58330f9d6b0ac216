// kq_check_file: verification of a whole file through libkq3's kq3_check, for hosts that want
// it before they trust a file. Built into the shared library only (it needs libkq3 itself,
// not just the three reader calls that the scripted reader of the tests stands in for).
#include <optional>
#include <string>

#include "kq3/kq3.h"
#include "loadkq/loadkq_ext.h"
#include "message_log.h"
#include "presenter.h"
#include "reporting_call.h"

namespace loadkq {
namespace {

// "SECTION[, channel N ('NAME')], field FIELD: MESSAGE", or the message alone when the file
// could not be opened.
std::string DefectText(const kq3_defect& defect) {
    if (defect.code == KQ3_ERR_OPEN || defect.section[0] == '\0') return defect.message;
    std::string text = defect.section;
    if (defect.channel >= 0) {
        text += FormatMessage(", channel %d", static_cast<int>(defect.channel));
        if (defect.channel_name[0] != '\0') {
            text += FormatMessage(" ('%s')", defect.channel_name);
        }
    }
    return text + FormatMessage(", field %s: %s", defect.field, defect.message);
}

int32_t CheckFile(const char* path, int32_t flags) {
    if (path == nullptr || (flags & ~KQ_CHECK_QUICK) != 0) {
        return Fail(KQ_E_BAD_ARGUMENT,
                    "A path and flags 0 or KQ_CHECK_QUICK are needed for a check !");
    }
    kq3_defect defect;
    const kq3_error result =
        kq3_check(path, (flags & KQ_CHECK_QUICK) != 0 ? KQ3_CHECK_QUICK : 0u, &defect);
    switch (result) {
        case KQ3_OK:
            return KQ_OK;
        case KQ3_ERR_MEMORY:
            ReportOutOfMemory(path);
            return KQ_E_NO_MEMORY;
        case KQ3_ERR_OPEN:
        case KQ3_ERR_NOT_KQ3:
        case KQ3_ERR_VERSION:
        case KQ3_ERR_READ:
        case KQ3_ERR_ARGUMENT:
        case KQ3_ERR_INTERNAL:
            return Fail(KQ_E_CANNOT_READ, FormatMessage("Failed to check file %s: %s !", path,
                                                        DefectText(defect).c_str()));
        case KQ3_ERR_CHANGED:
            // Not damage: the file was written while it was checked, and a second check may pass.
            return Fail(KQ_E_CHANGED, FormatMessage("File %s changed while being read !", path));
        default:
            return Fail(KQ_E_DAMAGED, FormatMessage("File %s is damaged: %s !", path,
                                                    DefectText(defect).c_str()));
    }
}

}  // namespace
}  // namespace loadkq

// Not under the library's lock: kq3_check keeps no state, and a check that reads a large file
// must not hold up the loads of other threads. The log keeps its own lock.
extern "C" LOADKQ_API int32_t LOADKQ_CALL kq_check_file(const char* path, int32_t flags,
                                                        kq_error* error) {
    using namespace loadkq;
    std::optional<MessageCapture> capture;
    int32_t code = KQ_E_NO_MEMORY;
    try {
        if (error != nullptr) capture.emplace();
        code = CheckFile(path, flags);
    } catch (...) {
        ReportOutOfMemory(path);
    }
    if (error != nullptr) {
        error->code = code;
        try {
            CopyMessage(capture && code != KQ_OK ? JoinedLines(capture->errors) : std::string(),
                        error->message);
        } catch (...) {
            CopyMessage(std::string(), error->message);
        }
    }
    return code;
}
