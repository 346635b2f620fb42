/*
 * Probes ten instances of each scanner type and lists those that open and deliver a record. Finds
 * are gathered in local vectors and then copied into EnumerationResults, which owns the arrays the
 * caller gets pointers to. Probing goes through state.enumeration, separate from the open device
 * in state.open, and that instance is released before the results are handed over.
 */
#include "device/EnumerateDevices.h"

#include <cstring>
#include <new>

#include "device/DeviceRecord.h"
#include "device/DeviceTable.h"
#include "device/RollCheck.h"

namespace tavrin {

namespace {

constexpr int kInstancesPerType = 10;
constexpr int kProbedIds = 3 * kInstancesPerType;

// Clearing first and copying at most size - 1 bytes keeps the last byte zero, so long texts are
// cut but stay terminated.
void CopyText(char *field, std::size_t size, const char *text) {
    std::memset(field, 0, size);
    std::strncpy(field, text, size - 1);
}

// The enumeration instance for a type: kept while consecutive IDs share the type.
ISensor *EnumerationSensor(DeviceState &state, std::uint8_t type) {
    if (state.enumeration.sensor() && state.enumerationType == type) return state.enumeration.sensor();
    state.enumeration.Release();
    // Stays 0 if Create fails, so the type does not name an instance that was never made.
    state.enumerationType = 0;
    if (!state.enumeration.Create(type)) return nullptr;
    state.enumerationType = type;
    return state.enumeration.sensor();
}

void FillEntry(DeviceListEntry &entry, std::uint8_t type, std::uint8_t instance, const std::uint8_t *record,
               ISensor *sensor) {
    const DeviceTypeInfo &info = *FindDeviceType(type);
    std::memset(&entry, 0, sizeof entry);
    entry.Type = type;
    entry.Index = instance;
    // Type 1 is the one type that is tested; the answer picks both the description and RollCapable
    // below.
    const bool roll = type == 1 ? RollCheck(sensor) : true;
    CopyText(entry.Model, sizeof entry.Model, info.model);
    CopyText(entry.Description, sizeof entry.Description, roll ? info.description : info.liteDescription);
    CopyText(entry.DriverModule, sizeof entry.DriverModule, info.driverModule);
    CopyText(entry.SystemDriver, sizeof entry.SystemDriver, info.systemDriver);
    entry.ExtendedDevice = IsExtendedType(type) ? 1 : 0;
    entry.RollCapable = roll ? 1 : 0;
    entry.PrimaryLevel = RecordU32(record, TAVRIN_RECORD_PRIMARY);
    entry.SecondaryLevel = RecordU32(record, TAVRIN_RECORD_SECONDARY);
    entry.AuxiliarySetting = RecordU32(record, TAVRIN_RECORD_AUXILIARY);
}

}  // namespace

std::uint32_t EnumerateDevices(DeviceState &state, EnumerationResults &results, std::uint32_t *countOut,
                               std::uint16_t **idListOut, DeviceListEntry **entriesOut) {
    *countOut = 0;
    *idListOut = nullptr;
    std::vector<std::uint16_t> ids;
    std::vector<DeviceListEntry> entries;
    try {
        // Memory for the whole probe loop is taken here, so the push_back below does not
        // reallocate.
        ids.reserve(kProbedIds);
        entries.resize(kProbedIds);  // value-initialised: zeroed
    } catch (const std::bad_alloc &) {
        return TAVRIN_ERR_NO_MEMORY;
    }

    for (std::uint8_t type = 1; type <= 3; ++type) {
        for (std::uint8_t instance = 0; instance < kInstancesPerType; ++instance) {
            ISensor *sensor = EnumerationSensor(state, type);
            if (!sensor) continue;  // the next ID of this type tries again
            if (sensor->Open(instance, 0) != 0) continue;
            std::uint8_t record[TAVRIN_DEVICE_RECORD_SIZE]{};
            if (sensor->GetDeviceRecord(record) != 0) continue;
            // ids.size() is the index the next ID will get, so entries and ids stay parallel when
            // instances are skipped.
            FillEntry(entries[ids.size()], type, instance, record, sensor);
            // Type 2, instance 3 gives 2 + 256 * 3 = 770, or 0x0302.
            ids.push_back(static_cast<std::uint16_t>(type + 256 * instance));  // within the reserve
        }
    }
    state.enumeration.Release();
    state.enumerationType = 0;

    const auto found = static_cast<std::uint32_t>(ids.size());
    std::uint32_t result = TAVRIN_OK;
    // When nothing is found the old lists are kept and pointers handed out earlier stay usable;
    // otherwise the lists are replaced and those pointers become invalid.
    if (found > 0) {
        results = EnumerationResults{};
        try {
            results.ids = ids;
            *idListOut = results.ids.data();
        } catch (const std::bad_alloc &) {
            *idListOut = nullptr;
            result = TAVRIN_ERR_NO_MEMORY;
        }
        if (entriesOut) {
            try {
                results.entries.assign(entries.begin(), entries.begin() + found);
                *entriesOut = results.entries.data();
            } catch (const std::bad_alloc &) {
                *entriesOut = nullptr;
                result = TAVRIN_ERR_NO_MEMORY;
            }
        }
    }
    *countOut = found;
    return result;
}

}  // namespace tavrin
