# One library per module; its sources are every .cpp below the module's folder, so adding a file
# needs no edit here.
function(varnoli_module name)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/Sources)
  varnoli_warnings(${name})
endfunction()

function(varnoli_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Werror)
  # GCC 12 at -O3 reports overlapping copies of about 2^63 bytes inside std::string's own operator+
  # (a short literal joined to a temporary string): a false positive of that compiler (GCC bug
  # 105329). Only that warning, only GCC 12, only in the Release build that optimises this far.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
     AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE $<$<CONFIG:Release>:-Wno-restrict>)
  endif()
endfunction()
