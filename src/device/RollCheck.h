// Whether a type 1 scanner takes rolled captures: its driver file must be later than
// version 1.0.0.4 and the sensor's model class must be 3, 5 or 7.
#pragma once

#include "platform/ModuleVersion.h"
#include "tavrin_sensor.h"

namespace tavrin {

// The file part: signature 0xFEEF04BD, a translation entry and a version later than 1.0.0.4.
bool RollCheckFileVersion(const platform::ModuleFileVersion &version);

// The whole check, reading the system directory copy of the type 1 driver module and asking
// the given sensor (null fails) for its model class.
bool RollCheck(ISensor *sensor);

}  // namespace tavrin
