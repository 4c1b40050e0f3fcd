# Writes utility/BuildInfo.h with the build's commit and branch; rewrites it only when they
# change, so an unchanged checkout rebuilds nothing. Run at every build (cmake -P).
# Inputs: SOURCE_DIR, OUTPUT, GRAPHVIZ_VERSION.
execute_process(COMMAND git rev-parse --short=7 HEAD WORKING_DIRECTORY ${SOURCE_DIR}
                OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE rc1)
execute_process(COMMAND git rev-parse --abbrev-ref HEAD WORKING_DIRECTORY ${SOURCE_DIR}
                OUTPUT_VARIABLE branch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE rc2)
if(NOT rc1 EQUAL 0 OR NOT commit)
  set(commit "unknown")
endif()
if(NOT rc2 EQUAL 0 OR NOT branch)
  set(branch "unknown")
endif()
set(text "// Generated at build time from the git checkout; do not edit.
#pragma once
#define __STP_COMPLETE_VERSION \"${commit}\"
#define __STP_COMMIT_HASH \"${commit}\"
#define VORNHALT_GIT_BRANCH \"${branch}\"
#define VORNHALT_GRAPHVIZ_VERSION \"${GRAPHVIZ_VERSION}\"
")
set(old "")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
endif()
if(NOT old STREQUAL text)
  file(WRITE ${OUTPUT} "${text}")
endif()
