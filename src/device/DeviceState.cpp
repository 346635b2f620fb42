#include "device/DeviceState.h"

namespace tavrin {

void ReleaseDeviceState(DeviceState &state) { state = DeviceState{}; }
void ReleaseEnumeration(EnumerationResults &results) { results = EnumerationResults{}; }

}  // namespace tavrin
