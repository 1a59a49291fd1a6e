// A scratch directory for one test, removed with all it holds afterwards.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace vellaac::test {

class ScratchDir {
  public:
    ScratchDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "vellaac_test_XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        dir_ = pattern;
    }
    ~ScratchDir() {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    std::filesystem::path operator/(const std::string& name) const { return dir_ / name; }
    const std::filesystem::path& path() const { return dir_; }

    // Writes bytes as name in the directory and returns its path.
    std::string write(const std::string& name, const std::vector<uint8_t>& bytes) const {
        const std::string path = (dir_ / name).string();
        FILE* f = std::fopen(path.c_str(), "wb");
        if (f == nullptr) std::abort();
        if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        return path;
    }

    // Writes bytes to a path anywhere.
    static void write_to(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
        FILE* f = std::fopen(path.string().c_str(), "wb");
        if (f == nullptr) return;
        if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }

  private:
    std::filesystem::path dir_;
};

}  // namespace vellaac::test
