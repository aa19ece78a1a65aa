# Runs TOOL with the one argument ARG and writes what it prints to OUTPUT; a failure fails the
# build step. Used for the tools' generated man pages and bash completions.
get_filename_component(dir ${OUTPUT} DIRECTORY)
file(MAKE_DIRECTORY ${dir})
execute_process(COMMAND ${TOOL} ${ARG} OUTPUT_FILE ${OUTPUT}.tmp RESULT_VARIABLE failed)
if(failed)
  file(REMOVE ${OUTPUT}.tmp)
  message(FATAL_ERROR "${TOOL} ${ARG} failed: ${failed}")
endif()
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
