# Runs one npm step of the interface build, serialised across build folders that share ui/.
#   cmake -DNPM=... -DUI_DIR=... -DSTEP=ci|build [-DOUT_DIR=...] -DSTAMP=... -P npm_step.cmake
# STEP ci: "npm ci", only when node_modules is missing or was installed from another lock.
# STEP build: "npm run build" into OUT_DIR.
cmake_minimum_required(VERSION 3.25)

foreach(var NPM UI_DIR STEP STAMP)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "npm_step.cmake needs -D${var}=...")
  endif()
endforeach()

file(LOCK "${UI_DIR}/.npm-step.lock" GUARD PROCESS TIMEOUT 900 RESULT_VARIABLE lock_result)
if(NOT lock_result EQUAL 0)
  message(FATAL_ERROR "cannot lock ${UI_DIR}/.npm-step.lock: ${lock_result}")
endif()

file(SHA256 "${UI_DIR}/package-lock.json" lock_hash)
set(marker "${UI_DIR}/node_modules/.corvessa-lock-sha256")

if(STEP STREQUAL "ci")
  set(installed "")
  if(EXISTS "${marker}" AND EXISTS "${UI_DIR}/node_modules/.package-lock.json")
    file(READ "${marker}" installed)
  endif()
  if(NOT installed STREQUAL lock_hash)
    execute_process(COMMAND "${NPM}" ci --no-audit --no-fund
                    WORKING_DIRECTORY "${UI_DIR}" RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "npm ci failed (${result})")
    endif()
    file(WRITE "${marker}" "${lock_hash}")
  endif()
elseif(STEP STREQUAL "build")
  if(NOT DEFINED OUT_DIR)
    message(FATAL_ERROR "npm_step.cmake build needs -DOUT_DIR=...")
  endif()
  execute_process(COMMAND "${NPM}" run build -- --outDir "${OUT_DIR}" --emptyOutDir --logLevel warn
                  WORKING_DIRECTORY "${UI_DIR}" RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "npm run build failed (${result})")
  endif()
else()
  message(FATAL_ERROR "unknown STEP ${STEP}")
endif()

file(TOUCH "${STAMP}")
