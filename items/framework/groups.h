// The chain heads of the twelve group initialisers, in the order the entry runs them.
//
// Each returns the first item initialiser of its group (ItemChain over the group's
// catalogue), or an initialiser with a null `run` for an empty group.
#pragma once

#include "item_catalogue.h"

ItemInitializer InfoGroupChain();       // 0x00  items/framework/info_items.cpp
ItemInitializer CpuGroupChain();        // 0x03  items/cpu/cpu_group.cpp
ItemInitializer FanGroupChain();        // 0x04  items/board/fan_group.cpp
ItemInitializer EmptyGroupChain4();     //       empty
ItemInitializer SensorGroupChain();     // 0x06  items/board/sensor_group.cpp
ItemInitializer OverclockGroupChain();  // 0x09  items/cpu/overclock_group.cpp
ItemInitializer PowerGroupChain();      // 0x0B  items/settings/power_group.cpp
ItemInitializer GraphicsGroupChain();   // 0x0E  items/cpu/graphics_group.cpp
ItemInitializer BootGroupChain();       // 0x10  items/settings/boot_group.cpp
ItemInitializer WatchdogGroupChain();   // 0x11  items/board/watchdog_group.cpp
ItemInitializer EmptyGroupChain11();    //       empty
ItemInitializer EmptyGroupChain12();    //       empty
