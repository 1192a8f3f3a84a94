# Writes gold's section ordering file for the running instance's libraries from the list of the
# functions a start and common use run (Sources/TebrinMain/hot-functions.txt, made by
# scripts/order-functions). With -ffunction-sections each function is a section named after it:
# ".text." and its name, or ".text.unlikely.", ".text.startup." or ".text.hot." and its name where
# the compiler judged it cold, run once or hot; the cold part split off a function is its name with
# ".cold", in ".text.unlikely." and the function's name. A constructor or destructor is listed by
# the name it is called by (C1, D1), its section by the one it is defined as (C2, D2). Names that
# no section holds any longer are ignored by the linker.
function(varnoli_section_order functions output)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${functions})
  file(STRINGS ${functions} names)
  set(sections "")
  foreach(name IN LISTS names)
    if(name MATCHES "^(.*)\\.cold$")
      string(APPEND sections ".text.unlikely.${CMAKE_MATCH_1}\n")
      continue()
    endif()
    set(defined ${name})
    string(REGEX REPLACE "([CD])1([EI])" "\\12\\2" base "${name}")
    if(NOT base STREQUAL name)
      list(APPEND defined ${base})
    endif()
    foreach(symbol IN LISTS defined)
      string(APPEND sections ".text.${symbol}\n.text.unlikely.${symbol}\n"
                             ".text.startup.${symbol}\n.text.hot.${symbol}\n")
    endforeach()
  endforeach()
  file(CONFIGURE OUTPUT ${output} CONTENT "${sections}" @ONLY)
endfunction()
