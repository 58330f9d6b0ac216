// A new, uniquely named directory under the system's temporary directory.
#pragma once

#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace testenv {

// Creates prefix followed by random letters; an empty path when no name could be had.
inline std::filesystem::path MakeTempDir(const std::string& prefix) {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device seed;
    std::mt19937 random(seed());
    std::uniform_int_distribution<size_t> pick(0, sizeof kLetters - 2);
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = prefix;
        for (int i = 0; i < 10; ++i) name.push_back(kLetters[pick(random)]);
        std::error_code error;
        if (std::filesystem::create_directory(base / name, error)) return base / name;
        if (error) return {};
    }
    return {};
}

}  // namespace testenv
