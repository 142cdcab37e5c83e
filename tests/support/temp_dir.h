// A fresh temporary directory, removed with its contents at the end; with
// helpers to prepare and read the files in it.  Header-only, so the e2e
// runner can use it without the hosted platform.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// Owns one directory for the object's lifetime. Copying is deleted because two owners would both
// remove the same directory, the first while the other still used it.
class TempDir {
public:
    TempDir() {
        const char* tmpdir = std::getenv("TMPDIR");
        std::string pattern =
            std::string(tmpdir != nullptr && tmpdir[0] != '\0' ? tmpdir : "/tmp") +
            "/zelkov-test-XXXXXX";
        // mkdtemp replaces the six trailing X characters in place, so pattern holds the real name
        // afterwards; on failure it returns null and nothing was created.
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("cannot make a directory like " + pattern);
        }
        path_ = pattern;
    }
    ~TempDir() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Names are meant to be relative: with std::filesystem, joining an absolute name drops the
    // directory in front of it.
    std::string operator/(std::string_view name) const { return (path_ / name).string(); }

    void write_file(std::string_view name, std::span<const uint8_t> bytes) const {
        std::ofstream file(path_ / name, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        // This also catches a file that could not be opened, since the stream stays failed through
        // the write.
        if (!file) {
            throw std::runtime_error("cannot write " + *this / name);
        }
    }
    void write_file(std::string_view name, std::string_view text) const {
        write_file(name, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    }
    std::vector<uint8_t> read_file(std::string_view name) const {
        std::ifstream file(path_ / name, std::ios::binary);
        if (!file) {
            throw std::runtime_error("no file " + *this / name);
        }
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), {});
    }
    std::string read_text(std::string_view name) const {
        const std::vector<uint8_t> bytes = read_file(name);
        return std::string(bytes.begin(), bytes.end());
    }
    bool exists(std::string_view name) const {
        // symlink_status does not follow links, so a link whose target is gone still counts as
        // existing.
        return std::filesystem::exists(std::filesystem::symlink_status(path_ / name));
    }

private:
    std::filesystem::path path_;
};
