/*
 * Builds the damaged files in memory from a JSON table, so that tests of different layers share
 * the same cases. Load reads the sound file once and, for each case, copies it and lets Apply make
 * the listed edits in order. The JSON also describes the file's layout, from which Apply works out
 * where a named field lies and how to encode its value. Unknown names throw, so a misspelt entry
 * stops the tests instead of passing unnoticed. Cases keeps the finished table for the rest of the
 * run.
 */
#include "malformed_cases.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <utility>

#include "kq3/kq3.h"

namespace malformed {
namespace {

using nlohmann::json;

// Binary mode, since a translated line end would shift every offset after it.
Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes value at offset at, lowest byte first: the uint32_t 0x01020304 at 8 puts 04 03 02 01 in
// bytes 8 to 11. The memcpy takes the bits as they are, so a double, NaN included, goes through
// the same shifts as an integer.
template <typename T>
void Put(Bytes* bytes, size_t at, T value) {
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof value);
    // A field past the end lengthens the file; the gap before it is filled with zeros.
    if (bytes->size() < at + sizeof value) bytes->resize(at + sizeof value);
    for (size_t i = 0; i < sizeof value; ++i) {
        (*bytes)[at + i] = static_cast<unsigned char>(bits >> (8 * i));
    }
}

// JSON has no number for NaN or the infinities, so the table spells them as strings.
double Float(const json& value) {
    if (value.is_number()) return value.get<double>();
    const std::string text = value.get<std::string>();
    if (text == "nan") return std::numeric_limits<double>::quiet_NaN();
    if (text == "inf") return std::numeric_limits<double>::infinity();
    if (text == "-inf") return -std::numeric_limits<double>::infinity();
    throw std::runtime_error("not a float: " + text);
}

// Spaces only group the digits and are dropped first: "0a ff" becomes the two bytes 10 and 255.
// stoul throws when a pair does not start with a hex digit.
Bytes Hex(const std::string& text) {
    Bytes bytes;
    std::string digits;
    for (const char c : text) {
        if (c != ' ') digits.push_back(c);
    }
    for (size_t i = 0; i + 1 < digits.size(); i += 2) {
        bytes.push_back(static_cast<unsigned char>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

// Makes one edit: a truncation, a field filled to its end, or a field set to a value. The layout
// gives each field as an array of offset, type and, where the type needs it, size. Only the
// numeric types, written by Put, can lengthen the file; the other edits need the field to lie
// within the bytes already there.
void Apply(const json& layout, const json& edit, Bytes* bytes) {
    if (edit.contains("truncate")) {
        // The min lets a truncation only shorten; a larger size leaves the file as it is.
        bytes->resize(std::min(bytes->size(), edit["truncate"].get<size_t>()));
        return;
    }
    const bool unterminated = edit.contains("unterminated");
    const std::string field = edit[unterminated ? "unterminated" : "set"].get<std::string>();
    json place;
    size_t at = 0;
    if (edit.contains("channel")) {
        place = layout["entry"].at(field);
        // Start of the channel's entry; the field's own offset is added below. With a table at
        // 128, entries of 64 bytes, channel 2 and a field at 8, the edit lands at 128 + 2 * 64 + 8
        // = 264.
        at = layout["table_offset"].get<size_t>() +
             edit["channel"].get<size_t>() * layout["entry_size"].get<size_t>();
    } else {
        place = layout["header"].at(field);
    }
    at += place[0].get<size_t>();
    const std::string type = place[1].get<std::string>();
    if (unterminated) {
        // Fills the whole field, so that no zero byte ends its text.
        std::memset(bytes->data() + at, 'x', place[2].get<size_t>());
        return;
    }
    const json& value = edit["value"];
    if (type == "text") {
        // The text and zero bytes up to the end of the field.
        const std::string text = value.get<std::string>();
        const size_t size = place[2].get<size_t>();
        // A text as long as the field is refused too, since at least one zero must follow it.
        if (text.size() >= size) throw std::runtime_error("text too long for " + field);
        // Cleared first, or the tail of a longer old text would remain after a shorter new one.
        std::fill(bytes->begin() + static_cast<std::ptrdiff_t>(at),
                  bytes->begin() + static_cast<std::ptrdiff_t>(at + size), 0);
        std::copy(text.begin(), text.end(), bytes->begin() + static_cast<std::ptrdiff_t>(at));
    } else if (type == "bytes") {
        const Bytes raw = Hex(value.get<std::string>());
        std::copy(raw.begin(), raw.end(), bytes->begin() + static_cast<std::ptrdiff_t>(at));
    } else if (type == "u32") {
        Put(bytes, at, value.get<uint32_t>());
    } else if (type == "i32") {
        Put(bytes, at, value.get<int32_t>());
    } else if (type == "i64") {
        Put(bytes, at, value.get<int64_t>());
    } else if (type == "u64") {
        Put(bytes, at, value.get<uint64_t>());
    } else if (type == "f64") {
        Put(bytes, at, Float(value));
    } else {
        throw std::runtime_error("unknown field type " + type);
    }
}

FailsAt FailsAtOf(const std::string& reader) {
    if (reader == "header") return FailsAt::kHeader;
    if (reader == "table") return FailsAt::kTable;
    if (reader == "data") return FailsAt::kData;
    if (reader == "sound") return FailsAt::kNothing;
    throw std::runtime_error("unknown reader outcome " + reader);
}

// The table names the codes as text, so that it need not repeat the values that kq3.h defines.
int CheckCode(const std::string& name) {
    static const std::pair<const char*, int> kCodes[] = {
        {"KQ3_OK", KQ3_OK},
        {"KQ3_ERR_NOT_KQ3", KQ3_ERR_NOT_KQ3},
        {"KQ3_ERR_VERSION", KQ3_ERR_VERSION},
        {"KQ3_ERR_HEADER", KQ3_ERR_HEADER},
        {"KQ3_ERR_TABLE", KQ3_ERR_TABLE},
        {"KQ3_ERR_DATA_PAST_END", KQ3_ERR_DATA_PAST_END},
        {"KQ3_ERR_CHECKSUM", KQ3_ERR_CHECKSUM},
    };
    for (const auto& [text, code] : kCodes) {
        if (name == text) return code;
    }
    throw std::runtime_error("unknown check code " + name);
}

Table Load() {
    const std::string dir = LOADKQ_MALFORMED_DIR;
    std::ifstream in(dir + "/cases.json");
    if (!in) throw std::runtime_error("cannot read " + dir + "/cases.json");
    const json document = json::parse(in);
    Table table;
    table.sound = ReadFile(dir + "/" + document["sound"]["file"].get<std::string>());
    for (const json& channel : document["sound"]["channels"]) {
        table.channels.push_back(SoundChannel{channel["name"].get<std::string>(),
                                              channel["values"].get<std::vector<double>>()});
    }
    for (const json& entry : document["cases"]) {
        Case c;
        c.name = entry["name"].get<std::string>();
        // A fresh copy for each case: damage adds up within a case but does not carry over to the
        // next.
        c.bytes = table.sound;
        for (const json& edit : entry["damage"]) Apply(document["layout"], edit, &c.bytes);
        c.fails_at = FailsAtOf(entry["reader"].get<std::string>());
        if (entry.contains("bad_channels")) {
            c.bad_channels = entry["bad_channels"].get<std::vector<int>>();
        }
        // null in the table means that the library gives no message; c.library then stays empty.
        if (!entry["library"].is_null()) c.library = entry["library"].get<std::string>();
        c.check = entry["check"].get<std::string>();
        c.check_code = CheckCode(entry["check_code"].get<std::string>());
        table.cases.push_back(std::move(c));
    }
    return table;
}

}  // namespace

// The static is built by the first call, and later calls return the same object. If Load throws,
// nothing is kept and the next call tries again.
const Table& Cases() {
    static const Table table = Load();
    return table;
}

std::string WithPath(const std::string& text, const std::string& path) {
    std::string result = text;
    const std::string mark = "{path}";
    // Moves on past the inserted path, so a path that itself holds "{path}" is not replaced again.
    // In "a {path} b" with path "xy", the mark is found at 2 and the search resumes at 4.
    for (size_t at = 0; (at = result.find(mark, at)) != std::string::npos; at += path.size()) {
        result.replace(at, mark.size(), path);
    }
    return result;
}

}  // namespace malformed
