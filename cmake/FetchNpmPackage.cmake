# Fetches one version of an npm package with npm, refuses it unless its tarball has the pinned
# integrity, and unpacks the package's folder as DESTINATION.
#   cmake -DPACKAGE=<name> -DVERSION=<version> -DINTEGRITY=sha512-<base64> -DDESTINATION=<dir>
#         -P FetchNpmPackage.cmake
# The pin is checked here as well as by npm, so that a registry that serves other bytes under the
# same version is refused rather than built.
foreach(required PACKAGE VERSION INTEGRITY DESTINATION)
  if(NOT DEFINED ${required} OR "${${required}}" STREQUAL "")
    message(FATAL_ERROR "FetchNpmPackage: ${required} is not set")
  endif()
endforeach()

find_program(NPM npm)
find_program(NODE NAMES node nodejs)
if(NOT NPM OR NOT NODE)
  message(FATAL_ERROR "${PACKAGE} ${VERSION} is fetched with npm: install Node.js and npm (scripts/install-deps does)")
endif()

set(work "${DESTINATION}.fetch")
file(REMOVE_RECURSE "${work}")
file(MAKE_DIRECTORY "${work}")
execute_process(
  COMMAND "${NPM}" pack "${PACKAGE}@${VERSION}" --pack-destination "${work}" --silent
  WORKING_DIRECTORY "${work}"
  RESULT_VARIABLE packed
  OUTPUT_QUIET
  ERROR_VARIABLE pack_errors)
file(GLOB tarballs "${work}/*.tgz")
list(LENGTH tarballs count)
if(NOT packed EQUAL 0 OR NOT count EQUAL 1)
  message(FATAL_ERROR "npm could not fetch ${PACKAGE}@${VERSION}: ${pack_errors}")
endif()

execute_process(
  COMMAND "${NODE}" -e "process.stdout.write('sha512-' + require('crypto').createHash('sha512').update(require('fs').readFileSync(process.argv[1])).digest('base64'))" "${tarballs}"
  OUTPUT_VARIABLE integrity
  RESULT_VARIABLE hashed)
if(NOT hashed EQUAL 0 OR NOT integrity STREQUAL INTEGRITY)
  file(REMOVE_RECURSE "${work}")
  message(FATAL_ERROR "${PACKAGE}@${VERSION} does not have the pinned integrity: expected ${INTEGRITY}, got '${integrity}'")
endif()

file(ARCHIVE_EXTRACT INPUT "${tarballs}" DESTINATION "${work}/unpacked")
if(NOT IS_DIRECTORY "${work}/unpacked/package")
  message(FATAL_ERROR "${PACKAGE}@${VERSION}: the tarball holds no package folder")
endif()
file(REMOVE_RECURSE "${DESTINATION}")
file(RENAME "${work}/unpacked/package" "${DESTINATION}")
file(REMOVE_RECURSE "${work}")
message(STATUS "Fetched ${PACKAGE}@${VERSION} (${INTEGRITY})")
