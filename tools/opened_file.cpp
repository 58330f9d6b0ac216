/*
 * Opens a library handle by one of three routes: a path, a callback over a regular standard input,
 * or a spooled copy. All three meet in one check that throws the defect as text. The destructor
 * closes the handle, then removes any copy.
 */
#include "opened_file.h"

#include <algorithm>
#include <cstdint>

#include "defect_text.h"
#include "failure.h"
#include "input_file.h"
#include "platform/file_access.h"

namespace kq3tool {
namespace {

// Standard input as a source of bytes: the regular file behind descriptor 0, from the
// position it had when the command started.
struct StandardInputSource {
    uint64_t start = 0;
    uint64_t size = 0;
};

// Has static storage because the library is given its address as the callback's context, and reads
// go on after the constructor has returned.
StandardInputSource standard_input_source;

int64_t KQ3_CALL ReadStandardInput(void* context, uint64_t offset, void* buffer, size_t size) {
    const auto* source = static_cast<const StandardInputSource*>(context);
    // Testing this first keeps the subtraction below from wrapping. With size 100, a request for
    // 20 bytes at offset 90 gives 10, and one at offset 100 gives 0.
    if (offset >= source->size) return 0;
    const size_t length = static_cast<size_t>(std::min<uint64_t>(size, source->size - offset));
    // A file that shrank since it was examined fails the read rather than giving fewer bytes.
    if (!platform::ReadAt(0, source->start + offset, length, buffer)) return -1;
    return static_cast<int64_t>(length);
}

}  // namespace

OpenedFile::OpenedFile(const std::string& argument, uint32_t flags)
    : shown_(argument), label_(argument) {
    kq3_defect defect{};
    kq3_error code;
    if (argument != "-") {
        code = kq3_open(argument.c_str(), flags, &file_, &defect);
    } else {
        label_ = kStandardInputLabel;
        const StandardInputFile input = ExamineStandardInput();
        if (input.regular) {
            standard_input_source = {input.start, input.size};
            code = kq3_open_source(ReadStandardInput, &standard_input_source, input.size, flags,
                                   &file_, &defect);
        } else {
            SpoolStandardInput(&temporary_);
            code = kq3_open(temporary_.c_str(), flags, &file_, &defect);
        }
    }
    if (code != KQ3_OK || file_ == nullptr) {
        if (defect.code == KQ3_OK) defect.code = code;
        const std::string text = DefectText(label_, defect);
        // The destructor does not run for an object whose constructor throws, so the copy has to
        // be removed here.
        if (!temporary_.empty()) RemoveSpooledCopy(temporary_);
        FailFile(text);
    }
    description_ = kq3_file_description(file_);
}

OpenedFile::~OpenedFile() {
    kq3_close(file_);
    if (!temporary_.empty()) RemoveSpooledCopy(temporary_);
}

void OpenedFile::FailRead(const kq3_defect& defect) const {
    FailFile(DefectText(label_, defect));
}

}  // namespace kq3tool
