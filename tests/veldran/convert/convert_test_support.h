// Small fixtures for the converter's tests: streams over literal bytes, a
// temporary folder, whole-file reads and writes, and the console transcript.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "console.h"

// A stream positioned at the start of the given bytes (NUL bytes included).
class MemoryFile {
  public:
    explicit MemoryFile(const std::string& bytes) : stream_(std::tmpfile()) {
        std::fwrite(bytes.data(), 1, bytes.size(), stream_);
        std::rewind(stream_);
    }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;
    ~MemoryFile() {
        if (stream_ != nullptr) std::fclose(stream_);
    }

    std::FILE* get() const { return stream_; }
    // For readers that close the stream themselves.
    std::FILE* release() {
        std::FILE* stream = stream_;
        stream_ = nullptr;
        return stream;
    }

  private:
    std::FILE* stream_;
};

// A fresh folder under the system's temporary folder, removed with its contents.
class TempDir {
  public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "veldran-XXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }

    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

  private:
    std::filesystem::path path_;
};

inline void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Collects what is printed through the console while it lives.
class ConsoleCapture {
  public:
    ConsoleCapture() { console_transcript = &text_; }
    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;
    ~ConsoleCapture() { console_transcript = nullptr; }

    const std::string& text() const { return text_; }

  private:
    std::string text_;
};
