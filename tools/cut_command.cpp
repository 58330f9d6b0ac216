// kq3 cut: a piece of a .kq3 file (chosen channels, a range of samples or a window of time)
// as a new .kq3 file. Samples are copied as stored, in chunks, through the streaming writer:
// the piece holds exactly the bytes of the original, with each channel's name, unit, sample
// interval, stored type and scaling, and the trigger point moved with the start of the piece
// so that every sample keeps its time.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "channel_choice.h"
#include "command_options.h"
#include "failure.h"
#include "file_table.h"
#include "kq3/kq3.h"
#include "kq3/kq3_writer_c.h"
#include "kq3_output.h"
#include "opened_file.h"
#include "platform/console.h"
#include "progress_bar.h"
#include "sample_range.h"
#include "streamed_file.h"

namespace kq3tool {
namespace {

// Bytes of samples copied per read.
constexpr size_t kChunkBytes = 1 << 22;
// Cuts of at least this many samples show a progress bar, when standard error is a terminal.
constexpr int64_t kLargeCutSamples = 2'000'000;

struct Piece {
    size_t channel = 0;  // in the original's table
    SampleSpan span;
};

// The sample of the original that becomes the piece's first: the same for every channel, as
// a file has one trigger point. A time window of channels of different intervals may start
// them at different samples; such a piece cannot keep its times.
int64_t PieceStart(const FileTable& table, const RangeOptions& range,
                   const std::vector<Piece>& pieces, const std::string& label) {
    if (!range.by_time()) return range.start.value_or(0);
    const Piece* first = nullptr;
    for (const Piece& piece : pieces) {
        if (piece.span.count == 0) continue;
        if (first == nullptr) {
            first = &piece;
        } else if (piece.span.first != first->span.first) {
            FailFile(label + ": the window starts channel \"" +
                     table.channels[first->channel].name + "\" at sample " +
                     std::to_string(first->span.first) + " and \"" +
                     table.channels[piece.channel].name + "\" at sample " +
                     std::to_string(piece.span.first) +
                     "; a file has one trigger point, so cut channels of one sample interval "
                     "at a time, or give the range in samples");
        }
    }
    return first != nullptr ? first->span.first : 0;
}

void WritePiece(const OpenedFile& file, const FileTable& table, const std::vector<Piece>& pieces,
                int32_t trigger_point, const std::string& path, const std::string& shown) {
    const kq3_file_info& description = file.description();
    std::vector<kq3_channel_definition> definitions;
    for (const Piece& piece : pieces) {
        const kq3_channel_info& channel = description.channels[piece.channel];
        // A span lies within a channel, so its length fits the writer's expectation.
        definitions.push_back(kq3_channel_definition{
            channel.name, channel.unit, channel.dt, channel.stored_type,
            static_cast<int32_t>(piece.span.count), channel.scale, channel.offset});
    }
    StreamedFile written(path, shown, table.date_text, table.time_text, trigger_point, definitions);

    int64_t total = 0;
    for (const Piece& piece : pieces) total += piece.span.count;
    ProgressBar progress(total >= kLargeCutSamples && platform::IsTerminal(stderr),
                         static_cast<size_t>(total));
    std::vector<unsigned char> chunk(kChunkBytes);
    int64_t done = 0;
    for (size_t p = 0; p < pieces.size(); ++p) {
        const Piece& piece = pieces[p];
        kq3_stored_type type{};
        kq3_stored_type_of(description.channels[piece.channel].stored_type, &type);
        const int64_t per_chunk = static_cast<int64_t>(kChunkBytes) / std::max(type.sample_size, 1);
        for (int64_t at = 0; at < piece.span.count; at += per_chunk) {
            const int64_t count = std::min(per_chunk, piece.span.count - at);
            kq3_defect defect{};
            if (kq3_read_stored(file.handle(), static_cast<int32_t>(piece.channel),
                                piece.span.first + at, count, chunk.data(), chunk.size(),
                                &defect) != KQ3_OK) {
                file.FailRead(defect);
            }
            written.AppendStored(p, chunk.data(), static_cast<size_t>(count));
            done += count;
            progress.Update(static_cast<size_t>(done));
        }
    }
    written.Finish();
}

}  // namespace

void RunCut(const CutOptions& options) {
    // Arguments first, so that a usage error never consumes standard input.
    CheckRangeOptions(options.range);
    const bool to_stdout = options.output == "-";
    if (to_stdout) RefuseTerminalOutput();

    // The header and table checksums are verified: a damaged table is not copied.
    const OpenedFile file(options.input, 0);
    const FileTable table = TableOf(file.description());
    std::vector<Piece> pieces;
    for (const size_t c : ChooseChannels(table, options.channels)) {
        pieces.push_back(
            Piece{c, ChosenSpan(options.range, table.channels[c], table.trigger_point)});
    }
    const int64_t start = PieceStart(table, options.range, pieces, file.label());
    // Time 0 may lie before the piece's first sample: the trigger point is then 0 or less.
    const int64_t shifted = static_cast<int64_t>(table.trigger_point) - start;
    if (!options.trigger && shifted < std::numeric_limits<int32_t>::min()) {
        FailFile(file.label() + ": the piece starts at sample " + std::to_string(start) +
                 ", too far after the trigger point " + std::to_string(table.trigger_point) +
                 " for a trigger point to hold; give --trigger N to set the piece's own");
    }
    const int32_t trigger_point =
        options.trigger ? *options.trigger : static_cast<int32_t>(shifted);
    // A channel copied whole is verified first, so that damaged samples are not given fresh
    // checksums; a part of a channel cannot be verified without reading all of it.
    for (const Piece& piece : pieces) {
        if (piece.span.first == 0 && piece.span.count == table.channels[piece.channel].points) {
            kq3_defect defect{};
            if (kq3_verify_channel(file.handle(), static_cast<int32_t>(piece.channel), &defect) !=
                KQ3_OK) {
                file.FailRead(defect);
            }
        }
    }
    if (to_stdout) {
        WriteToStandardOutput([&](const std::string& path, const std::string& shown) {
            WritePiece(file, table, pieces, trigger_point, path, shown);
        });
    } else {
        WritePiece(file, table, pieces, trigger_point, options.output, options.output);
    }
}

}  // namespace kq3tool
