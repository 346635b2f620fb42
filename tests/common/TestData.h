// Access to the real fingerprint images kept beside the project. Tests that need them call
// TAVRIN_REQUIRE_DATA() first, which skips the test with a clear message when absent.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imageio/ImageFile.h"

namespace tavrin::test {

// Folder of the data sets ($TAVRIN_DATA_DIR, else the configured default); empty when absent.
std::string DataDir();

// Folder names of the single-finger data sets (fvc*), sorted.
std::vector<std::string> FingerDataSets();

struct DataImage {
    std::string path;
    int finger = 0;      // number before the underscore
    int impression = 0;  // number after it
};

// The images of one data set, sorted by finger then impression.
std::vector<DataImage> ListDataSet(const std::string &set);

// Loads an image or fails the current test.
io::GreyImage LoadImageOrFail(const std::string &path);

}  // namespace tavrin::test

#define TAVRIN_REQUIRE_DATA()                                                                   \
    do {                                                                                        \
        if (::tavrin::test::DataDir().empty())                                                  \
            GTEST_SKIP() << "real fingerprint images not found (set TAVRIN_DATA_DIR or place "  \
                            "../shared/data beside the project)";                               \
    } while (0)
