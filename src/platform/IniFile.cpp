/*
 * Treats INI text as a list of lines, each taken as a section header, a key line or something to
 * pass over. Lookup and update use the same line helpers, so both recognise headers and keys
 * alike. Integer parsing is separate and works on a value already extracted.
 */
#include "platform/IniFile.h"

#include <cstdint>
#include <vector>

namespace tavrin::platform {

namespace {

std::string Trim(const std::string &s) {
    std::size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
    return s.substr(b, e - b);
}

bool SameName(const std::string &a, const std::string &b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// A final newline adds no empty line, and a carriage return stays at the end of its line until
// Trim drops it.
std::vector<std::string> SplitLines(const std::string &text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Section name of a "[name]" line, or false.
bool SectionName(const std::string &line, std::string &name) {
    const std::string t = Trim(line);
    if (t.size() < 2 || t.front() != '[') return false;
    // Text after the first closing bracket is ignored. A line without one is not a header, so it
    // may still be read as a key line.
    const auto close = t.find(']');
    if (close == std::string::npos) return false;
    name = Trim(t.substr(1, close - 1));
    return true;
}

// Key and value of a "key=value" line, or false.
bool KeyValue(const std::string &line, std::string &key, std::string &value) {
    // The first equals sign splits the line, so "a=b=c" gives key a with value b=c.
    const auto eq = line.find('=');
    if (eq == std::string::npos) return false;
    key = Trim(line.substr(0, eq));
    value = Trim(line.substr(eq + 1));
    return !key.empty();
}

}  // namespace

bool FindIniValue(const std::string &text, const std::string &section, const std::string &key, std::string &value) {
    bool inSection = false;
    for (const std::string &line : SplitLines(text)) {
        std::string name, k, v;
        if (SectionName(line, name)) {
            // Each header sets this anew, so a later section of the same name is searched too; the
            // first matching key wins.
            inSection = SameName(name, section);
        } else if (inSection && KeyValue(line, k, v) && SameName(k, key)) {
            value = v;
            return true;
        }
    }
    return false;
}

std::string SetIniValue(const std::string &text, const std::string &section, const std::string &key,
                        const std::string &value) {
    std::vector<std::string> lines = SplitLines(text);
    const std::string entry = key + "=" + value;
    bool inSection = false;
    std::size_t sectionEnd = lines.size();  // index after the last line of the wanted section
    bool found = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string name, k, v;
        if (SectionName(lines[i], name)) {
            // The search ends with the first section of that name, which is also the first one a
            // lookup reaches.
            if (inSection) break;
            inSection = SameName(name, section);
            if (inSection) {
                found = true;
                sectionEnd = i + 1;
            }
        } else if (inSection) {
            if (KeyValue(lines[i], k, v) && SameName(k, key)) {
                // The whole line is replaced, so the old key's spelling, its spacing and any
                // carriage return go with it.
                lines[i] = entry;
                goto join;
            }
            // Blank lines do not move the insertion point: for the lines "[s]", "x=1", "" and
            // "[t]" it stays at 2, and the new key goes directly under x=1.
            if (!Trim(lines[i]).empty()) sectionEnd = i + 1;
        }
    }
    if (found) {
        lines.insert(lines.begin() + static_cast<long>(sectionEnd), entry);
    } else {
        lines.push_back("[" + section + "]");
        lines.push_back(entry);
    }
join:
    std::string out;
    for (const std::string &line : lines) {
        out += line;
        out += '\n';
    }
    return out;
}

int ParseProfileInt(const std::string &value) {
    std::size_t i = 0;
    bool negative = false;
    if (i < value.size() && (value[i] == '-' || value[i] == '+')) negative = value[i++] == '-';
    int base = 10;
    if (i + 1 < value.size() && value[i] == '0' && (value[i + 1] == 'x' || value[i + 1] == 'X')) {
        base = 16;
        // A bare "0x" leaves no digits to read, so it gives 0.
        i += 2;
    }
    std::uint32_t result = 0;  // wraps like the 32-bit profile reader
    bool any = false;
    for (; i < value.size(); ++i) {
        const char c = value[i];
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else break;
        result = result * static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(digit);
        any = true;
    }
    if (!any) return 0;  // a key that is present but not a number reads as 0
    // Negating the unsigned value keeps the wrap well defined: "-1" becomes 4294967295 here, which
    // is returned as -1.
    if (negative) result = 0u - result;
    return static_cast<int>(result);
}

}  // namespace tavrin::platform
