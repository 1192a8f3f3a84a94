# One library per module; its sources are every .cpp below the module's folder, so adding a file
# needs no edit here.
function(varnoli_module name)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/Sources)
  varnoli_warnings(${name})
  varnoli_unity(${name})
endfunction()

# Compiles a library's files in batches of up to VARNOLI_LIBRARY_BATCH (a unity build): the headers they share are
# parsed once per batch. A batch is linked whole, so the files of the command, and the further files
# of the instance's core (cmake/CoreSources.cmake, written by scripts/core-sources), are batched only
# among themselves: neither takes a library it does not need (desktop code, Qt, X11, or the history
# reader's for the command). Files that use Qt (a Qt header or a ui/ header) are batched apart from
# the remaining ones. A file that cannot join a batch (Xlib's macros) is marked
# SKIP_UNITY_BUILD_INCLUSION where its library is declared. A file's helpers in its anonymous
# namespace meet its neighbours' in a batch: a helper that two files define alike lives once, in a
# header they share, and helpers that only share a name get names that say what they do.
include(${CMAKE_CURRENT_LIST_DIR}/CoreSources.cmake)
option(VARNOLI_UNITY "Compile the libraries in unity batches" ON)
# Files in one batch, for the libraries and for the test programs (Tests/). A larger batch reads
# the headers its files share fewer times, and makes the rebuild after a change to one file longer.
set(VARNOLI_LIBRARY_BATCH 32 CACHE STRING "Files in one unity batch of a library")
set(VARNOLI_TEST_BATCH 32 CACHE STRING "Files in one unity batch of a test program")
function(varnoli_unity target)
  if(NOT VARNOLI_UNITY)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  get_target_property(dir ${target} SOURCE_DIR)
  foreach(kind command core desktop logic)
    set(count_${kind} 0)
  endforeach()
  foreach(source ${sources})
    get_filename_component(path ${source} ABSOLUTE BASE_DIR ${dir})
    file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR} ${path})
    get_source_file_property(alone ${source} SKIP_UNITY_BUILD_INCLUSION)
    if(alone OR NOT path MATCHES "\\.cpp$")
      continue()
    endif()
    file(STRINGS ${path} qt_includes REGEX "^#include (<Q|\"[^\"]*/ui/)")
    if(relative IN_LIST VARNOLI_COMMAND_SOURCES)
      set(kind command)
    elseif(relative IN_LIST VARNOLI_CORE_SOURCES)
      set(kind core)
    elseif(qt_includes OR path MATCHES "/ui/")
      set(kind desktop)
    else()
      set(kind logic)
    endif()
    math(EXPR batch "${count_${kind}} / ${VARNOLI_LIBRARY_BATCH}")
    math(EXPR count_${kind} "${count_${kind}} + 1")
    set_source_files_properties(${source} PROPERTIES UNITY_GROUP "${kind}${batch}")
  endforeach()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
endfunction()

function(varnoli_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
  if(VARNOLI_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  # GCC 12 at -O3 reports overlapping copies of about 2^63 bytes inside std::string's own operator+
  # (a short literal joined to a temporary string): a false positive of that compiler (GCC bug
  # 105329). Only that warning, only GCC 12, only in the Release build that optimises this far.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
     AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE $<$<CONFIG:Release>:-Wno-restrict>)
  endif()
endfunction()

# The test and benchmark programs are linked by lld: GNU ld took 13 s for tebrin_tests alone (its
# line tables included), lld 2 s. The program's own links stay as they are: the desktop module needs
# gold's choice of what to take from the static libraries (Sources/TebrinMain/CMakeLists.txt).
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld VARNOLI_HAVE_LLD)
function(varnoli_fast_link target)
  if(VARNOLI_HAVE_LLD)
    target_link_options(${target} PRIVATE -fuse-ld=lld)
  endif()
endfunction()
