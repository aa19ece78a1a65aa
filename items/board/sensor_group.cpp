// Group 0x06: the sensor items built from their catalogue (sensor_catalogue.h).
#include "../framework/groups.h"
#include "sensor_catalogue.h"
#include "sensor_table.h"

C_ITEM* SensorSlots[kSensorCatalogue.size()];

ItemInitializer SensorGroupChain() { return ItemChain<kSensorCatalogue, SensorSlots>(); }
