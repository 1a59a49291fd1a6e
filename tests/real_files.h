// The 5.1 and 7.1 files of the shared real files (../shared/realfiles beside
// the checkout), which tests decode against ffmpeg's decode made when they
// run.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace vellaac::test {

// Every such file, in name order; empty, with *why, without the real files
// or ffmpeg.
inline std::vector<std::filesystem::path> multichannel_real_files(std::string* why) {
    namespace fs = std::filesystem;
    const fs::path root = fs::path(VELLAAC_CORPUS).parent_path() / "realfiles";
    std::error_code ec;
    if (!fs::is_directory(root, ec)) {
        *why = "no real files at " + root.string();
        return {};
    }
    if (std::system("ffmpeg -version >/dev/null 2>&1") != 0) {
        *why = "no ffmpeg";
        return {};
    }
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(root / "set2", ec)) {
        if (entry.path().filename().string().rfind("mc_", 0) == 0) files.push_back(entry.path());
    }
    files.push_back(root / "set1" / "m_nero71.m4a");
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace vellaac::test
