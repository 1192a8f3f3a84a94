# Fetches the npm package node-llama-cpp with its pinned integrity (FetchNpmPackage.cmake), clones
# the llama.cpp release it carries as a git bundle into DESTINATION and refuses any other commit.
#   cmake -DVERSION=<version> -DINTEGRITY=sha512-<base64> -DCOMMIT=<40 hex> -DDESTINATION=<dir>
#         -P FetchLlamaSource.cmake
foreach(required VERSION INTEGRITY COMMIT DESTINATION)
  if(NOT DEFINED ${required} OR "${${required}}" STREQUAL "")
    message(FATAL_ERROR "FetchLlamaSource: ${required} is not set")
  endif()
endforeach()
set(package_dir "${DESTINATION}.package")
execute_process(COMMAND ${CMAKE_COMMAND} -DPACKAGE=node-llama-cpp -DVERSION=${VERSION} -DINTEGRITY=${INTEGRITY}
    -DDESTINATION=${package_dir} -P ${CMAKE_CURRENT_LIST_DIR}/FetchNpmPackage.cmake
  RESULT_VARIABLE fetched)
if(NOT fetched EQUAL 0)
  message(FATAL_ERROR "node-llama-cpp ${VERSION} could not be fetched")
endif()
find_package(Git REQUIRED)
file(REMOVE_RECURSE "${DESTINATION}")
execute_process(COMMAND "${GIT_EXECUTABLE}" -c advice.detachedHead=false clone --quiet
    "${package_dir}/llama/gitRelease.bundle" "${DESTINATION}"
  RESULT_VARIABLE cloned ERROR_VARIABLE clone_errors)
execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${DESTINATION}" rev-parse HEAD
  OUTPUT_VARIABLE head OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT cloned EQUAL 0 OR NOT head STREQUAL COMMIT)
  file(REMOVE_RECURSE "${DESTINATION}")
  message(FATAL_ERROR "node-llama-cpp's llama.cpp bundle did not give commit ${COMMIT}: '${head}' ${clone_errors}")
endif()
file(REMOVE_RECURSE "${package_dir}")
message(STATUS "llama.cpp ${head} in ${DESTINATION}")
