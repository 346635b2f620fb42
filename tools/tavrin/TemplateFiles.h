// Template files of every format the library speaks: its own FeatureTemplate and the ANSI
// INCITS 378 and ISO/IEC 19794-2 records, told apart by their content.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tavrin::cli {

struct TemplateFile {
    std::uint32_t type = 3;              // template type: 0 ANSI, 1 ISO, 3 FeatureTemplate
    std::vector<std::uint8_t> bytes;     // the file as it is
    std::vector<std::uint8_t> internal;  // the same as a FeatureTemplate (room for any count)
};

// Reads and checks a template file; false with a message when it is not a readable template.
bool ReadTemplateFile(const std::string &path, TemplateFile &file, std::string &error);

const char *TemplateTypeName(std::uint32_t type);

}  // namespace tavrin::cli
