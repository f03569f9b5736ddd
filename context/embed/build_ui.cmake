# Builds the web interface into OUT_DIR: `npm ci` when node_modules is missing or the lock
# file changed since the last install, then the Vite build.
#   cmake -DUI_DIR=... -DOUT_DIR=... -DNPM=... -P build_ui.cmake

# Several build folders share ui/node_modules and ui/.svelte-kit: one build at a time.
string(MD5 _key "${UI_DIR}")
file(LOCK "/tmp/vozododer-ui-${_key}.lock" GUARD PROCESS TIMEOUT 1800 RESULT_VARIABLE _locked)

file(MD5 "${UI_DIR}/package-lock.json" _lock_md5)
set(_marker "${UI_DIR}/node_modules/.vozododer-lock-md5")
set(_install TRUE)
if(EXISTS "${_marker}")
  file(READ "${_marker}" _installed)
  if(_installed STREQUAL _lock_md5)
    set(_install FALSE)
  endif()
endif()
if(_install)
  message(STATUS "npm ci in ${UI_DIR}")
  execute_process(COMMAND "${NPM}" ci --no-audit --no-fund --loglevel=error
                  WORKING_DIRECTORY "${UI_DIR}" RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "npm ci failed (${_rc})")
  endif()
  file(WRITE "${_marker}" "${_lock_md5}")
endif()

execute_process(COMMAND "${CMAKE_COMMAND}" -E env "VOZ_UI_OUT=${OUT_DIR}" "${NPM}" run build --silent
                WORKING_DIRECTORY "${UI_DIR}" RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "the interface build failed (${_rc})")
endif()
if(NOT EXISTS "${OUT_DIR}/index.html")
  message(FATAL_ERROR "the interface build wrote no index.html to ${OUT_DIR}")
endif()
