# Lists of the plug-in's sources that more than one target compiles on its own (the test
# fixtures and Wine probe DLLs that build a plug-in of their own catalogue, and the tests that
# compile the hardware-access routines straight in). Each list is named once, here.

# The plug-in's spine: entry, item arena, registration chains, thunks and base item classes.
set(BOARDKIT_ITEM_SPINE_SOURCES
    ${PROJECT_SOURCE_DIR}/items/framework/base_items.cpp
    ${PROJECT_SOURCE_DIR}/items/framework/entry.cpp
    ${PROJECT_SOURCE_DIR}/items/framework/info_items.cpp
    ${PROJECT_SOURCE_DIR}/items/framework/item_arena.cpp
    ${PROJECT_SOURCE_DIR}/items/framework/item_calls.cpp
    ${PROJECT_SOURCE_DIR}/items/framework/item_registration.cpp)
# What a plug-in built from the spine adds to be loadable: its exports and the empty groups.
set(BOARDKIT_ITEM_PLUGIN_SHELL_SOURCES
    ${PROJECT_SOURCE_DIR}/items/framework/empty_groups.cpp
    ${PROJECT_SOURCE_DIR}/items/framework/exports.cpp)

# The hardware-access routines the item groups share, and the firmware-access code under them.
set(BOARDKIT_ITEM_HW_ACCESS_SOURCES
    ${PROJECT_SOURCE_DIR}/items/hardware/delay.cpp
    ${PROJECT_SOURCE_DIR}/items/hardware/pci_config.cpp
    ${PROJECT_SOURCE_DIR}/items/hardware/physical_access.cpp
    ${PROJECT_SOURCE_DIR}/fwaccess/debug_format.cpp
    ${PROJECT_SOURCE_DIR}/fwaccess/hw_access.cpp
    ${PROJECT_SOURCE_DIR}/fwaccess/memory_routines.cpp)
