# Flags for the deliverables' code (fwaccess/, items/, updater/): freestanding C++ with no
# runtime, no heap, no exceptions, no RTTI and no thread-safe statics. Shared libraries built
# from it link with -nostdlib and --no-undefined, so the linker proves that nothing but the
# platform's own calls leaves them.
set(BOARDKIT_FREESTANDING_FLAGS
    -ffreestanding -fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-asynchronous-unwind-tables
    -fno-stack-protector -fno-use-cxa-atexit -fvisibility=hidden
    -Werror=return-type)
# GCC marks some inline statics STB_GNU_UNIQUE, which keeps a dlclose()d library in memory
# and so defeats the fresh loads the tests rely on. Clang never emits such symbols and has
# no flag for it.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND BOARDKIT_FREESTANDING_FLAGS -fno-gnu-unique)
endif()

function(boardkit_freestanding target)
  target_compile_options(${target} PRIVATE ${BOARDKIT_FREESTANDING_FLAGS})
  if(BOARDKIT_SANITIZE)
    # The vptr check needs RTTI, which the deliverables do not have.
    target_compile_options(${target} PRIVATE -fno-sanitize=vptr)
  endif()
endfunction()

# A deliverable shared library: freestanding, linked against the given platform libraries
# only. Under the sanitizers the runtime comes from the host, so the no-undefined proof is
# made by the plain native build.
function(boardkit_deliverable_link target)
  boardkit_freestanding(${target})
  target_link_options(${target} PRIVATE -nostdlib)
  if(NOT BOARDKIT_SANITIZE AND NOT WIN32)
    target_link_options(${target} PRIVATE -Wl,--no-undefined)
  endif()
  target_link_libraries(${target} PRIVATE ${ARGN})
  if(WIN32 OR CMAKE_SIZEOF_VOID_P EQUAL 4)
    target_link_libraries(${target} PRIVATE gcc)
  endif()
endfunction()
