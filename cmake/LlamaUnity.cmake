# Read by llama.cpp's project() calls. Its own libraries (libllama, the server and what the server
# links) compile in unity batches: a model's file is a page of graph code under the same heavy
# headers, and one compile of sixteen of them costs about what one of them does. ggml stays file by
# file: its CPU files define the same static helpers. The server's half that parses HTTP and JSON
# (cpp-httplib, the common library, the multimodal library and the server itself) is built at -O1:
# answering a request is no measurable part of a generation, which libllama and ggml run at the
# release build's optimisation.
include_guard(GLOBAL)
function(varnoli_llama_targets dir)
  get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(target MATCHES "^ggml" OR type STREQUAL "INTERFACE_LIBRARY" OR type STREQUAL "UTILITY")
      continue()
    endif()
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 16)
    if(NOT target STREQUAL "llama")
      set_property(TARGET ${target} APPEND PROPERTY COMPILE_OPTIONS -O1)
    endif()
  endforeach()
  get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    varnoli_llama_targets("${subdir}")
  endforeach()
endfunction()
# Files that define a helper of the same name as another file of their library, or that refuse to
# be compiled beside another file's headers, stay on their own.
function(varnoli_llama_single_files)
  foreach(pair "llama;src/models/gemma4.cpp" "llama-common;common/chat.cpp" "llama-common;common/json.cpp"
               "mtmd;tools/mtmd/mtmd-helper.cpp" "mtmd;tools/mtmd/mtmd-helper-gen.cpp")
    list(GET pair 0 target)
    list(GET pair 1 file)
    if(TARGET ${target})
      set_source_files_properties("${CMAKE_SOURCE_DIR}/${file}" TARGET_DIRECTORY ${target}
        PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL varnoli_llama_single_files)
cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL varnoli_llama_targets "${CMAKE_SOURCE_DIR}")
