/*
 * Locates the fingerprint images on disk and turns their file names into finger and impression
 * numbers. The listing functions resolve the data folder afresh through DataDir and return an
 * empty list when it yields nothing, so no state is kept between calls. Loading reports a failure
 * to the running test.
 */
#include "TestData.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace tavrin::test {

namespace fs = std::filesystem;

#ifndef TAVRIN_DEFAULT_DATA_DIR
#define TAVRIN_DEFAULT_DATA_DIR ""
#endif

std::string DataDir() {
    std::string dir;
    if (const char *env = std::getenv("TAVRIN_DATA_DIR"); env && *env) dir = env;
    else dir = TAVRIN_DEFAULT_DATA_DIR;
    std::error_code ec;
    if (dir.empty() || !fs::is_directory(dir, ec)) return {};
    return dir;
}

std::vector<std::string> FingerDataSets() {
    std::vector<std::string> sets;
    const std::string dir = DataDir();
    if (dir.empty()) return sets;
    for (const auto &entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        // rfind with position 0 can match only at the start, so this is a prefix test.
        if (entry.is_directory() && name.rfind("fvc", 0) == 0) sets.push_back(name);
    }
    std::sort(sets.begin(), sets.end());
    return sets;
}

std::vector<DataImage> ListDataSet(const std::string &set) {
    std::vector<DataImage> images;
    const std::string dir = DataDir();
    if (dir.empty()) return images;
    std::error_code ec;
    // The error_code form turns a missing set folder into an empty range instead of an exception.
    for (const auto &entry : fs::directory_iterator(fs::path(dir) / set, ec)) {
        if (entry.path().extension() != ".pgm") continue;
        const std::string stem = entry.path().stem().string();
        const auto us = stem.find('_');
        if (us == std::string::npos) continue;
        DataImage img;
        img.path = entry.path().string();
        // 12_3.pgm gives finger 12 and impression 3; atoi yields 0 where no digits lead.
        img.finger = std::atoi(stem.substr(0, us).c_str());
        img.impression = std::atoi(stem.substr(us + 1).c_str());
        images.push_back(img);
    }
    // Comparing numbers puts finger 2 before 10, unlike name order.
    std::sort(images.begin(), images.end(), [](const DataImage &a, const DataImage &b) {
        return a.finger != b.finger ? a.finger < b.finger : a.impression < b.impression;
    });
    return images;
}

io::GreyImage LoadImageOrFail(const std::string &path) {
    io::GreyImage image;
    std::string error;
    // The failure is non-fatal: the caller runs on with whatever image holds.
    if (!io::ReadImage(path, image, error)) ADD_FAILURE() << error;
    return image;
}

}  // namespace tavrin::test
