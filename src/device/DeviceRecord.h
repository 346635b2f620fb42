// Fields of the 40-byte little-endian device record that slot 4 fills.
#pragma once

#include <cstdint>

#include "tavrin_sensor.h"

namespace tavrin {

inline std::uint16_t RecordU16(const std::uint8_t *record, int at) {
    return static_cast<std::uint16_t>(record[at] | (record[at + 1] << 8));
}

inline std::uint32_t RecordU32(const std::uint8_t *record, int at) {
    return static_cast<std::uint32_t>(record[at]) | (static_cast<std::uint32_t>(record[at + 1]) << 8) |
           (static_cast<std::uint32_t>(record[at + 2]) << 16) | (static_cast<std::uint32_t>(record[at + 3]) << 24);
}

inline void SetRecordU32(std::uint8_t *record, int at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) record[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

struct ImageSizes {
    std::uint32_t flatWidth = 0, flatHeight = 0, rollWidth = 0, rollHeight = 0;
};

// Types 2 and 3 report four u16 sizes; type 1 one u32 width and height for flat and roll.
inline ImageSizes SizesFromRecord(const std::uint8_t *record, std::uint8_t type) {
    ImageSizes s;
    if (type == 2 || type == 3) {
        s.rollWidth = RecordU16(record, TAVRIN_RECORD_ROLL_WIDTH);
        s.flatWidth = RecordU16(record, TAVRIN_RECORD_FLAT_WIDTH);
        s.rollHeight = RecordU16(record, TAVRIN_RECORD_ROLL_HEIGHT);
        s.flatHeight = RecordU16(record, TAVRIN_RECORD_FLAT_HEIGHT);
    } else {
        s.flatWidth = s.rollWidth = RecordU32(record, TAVRIN_RECORD_WIDTH);
        s.flatHeight = s.rollHeight = RecordU32(record, TAVRIN_RECORD_HEIGHT);
    }
    return s;
}

}  // namespace tavrin
