// Text-level INI handling shared by the settings backends: sections in [brackets], key=value
// lines, names compared without regard to ASCII case, as the Windows profile functions do.
#pragma once

#include <string>

namespace tavrin::platform {

// Finds the value of key in section; false when either is missing. Never fails on odd input.
bool FindIniValue(const std::string &text, const std::string &section, const std::string &key, std::string &value);

// Returns text with key=value set in section (replacing an existing value, else appending the
// key to the section, else appending the section). Lines keep their order.
std::string SetIniValue(const std::string &text, const std::string &section, const std::string &key,
                        const std::string &value);

// Profile-integer reading: optional sign and decimal digits (or 0x hex) at the start of the
// value, read as far as they go; a value without digits reads as 0.
int ParseProfileInt(const std::string &value);

}  // namespace tavrin::platform
