// A registry of the test's own: a temporary folder whose registry.reg the
// registry calls use for the life of the object (through VELLAAC_REGISTRY).
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace vellaac::test {

// Sends the registry calls to registry.reg in a fresh mkdtemp folder, and undoes this on
// destruction. The file itself is not created, so a test starts with no registry until a registry
// call or write() makes one. The environment variable belongs to the whole process, so two objects
// alive at once would redirect each other's calls.
class TempRegistry {
  public:
    TempRegistry() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vellaac-reg-XXXXXX");
        if (mkdtemp(pattern.data()) != nullptr) folder_ = pattern;
        path_ = folder_ + "/registry.reg";
        setenv("VELLAAC_REGISTRY", path_.c_str(), 1);
    }
    TempRegistry(const TempRegistry&) = delete;
    TempRegistry& operator=(const TempRegistry&) = delete;
    ~TempRegistry() {
        unsetenv("VELLAAC_REGISTRY");
        std::error_code ignored;
        // A test may have changed the folder's mode, and remove_all must be able to list it and
        // delete from it.
        std::filesystem::permissions(folder_, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(folder_, ignored);
    }

    const std::string& folder() const { return folder_; }
    const std::string& path() const { return path_; }

    std::string contents() const {
        std::ifstream file(path_, std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }
    // Rewrites the file in place, so an existing file stays the same file with new contents.
    void write(const std::string& text) const {
        std::ofstream file(path_, std::ios::binary | std::ios::trunc);
        file << text;
    }

  private:
    std::string folder_;
    std::string path_;
};

}  // namespace vellaac::test
