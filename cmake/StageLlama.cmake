# Copies the built llama-server and the shared libraries it loads (its own, libllama, the multimodal
# and common libraries, ggml's, with their version links, and the builds of ggml's CPU code named
# in VARIANTS, of which a helper loads the best for the processor) from llama.cpp's build folder
# into the folder of bundled helpers, where whisper-cli runs on the same ggml.
#   cmake -DFROM=<llama.cpp build>/bin -DTO=<folder> -DVARIANTS=haswell,skylakex -P StageLlama.cmake
# They find each other through their run path $ORIGIN, so the folder can move as a whole. Named one
# by one: a build folder of an earlier list of variants still holds the ones since dropped.
set(libraries "")
foreach(name llama-server-impl llama-common mtmd llama ggml ggml-base)
  file(GLOB found "${FROM}/lib${name}.so*")
  if(NOT found)
    message(FATAL_ERROR "llama.cpp's build left no lib${name}.so in ${FROM}")
  endif()
  list(APPEND libraries ${found})
endforeach()
if(NOT EXISTS "${FROM}/llama-server")
  message(FATAL_ERROR "llama.cpp's build left no llama-server in ${FROM}")
endif()
string(REPLACE "," ";" VARIANTS "${VARIANTS}")
set(cpu_code "")
foreach(variant IN LISTS VARIANTS)
  if(NOT EXISTS "${FROM}/libggml-cpu-${variant}.so")
    message(FATAL_ERROR "llama.cpp's build left no libggml-cpu-${variant}.so in ${FROM}")
  endif()
  list(APPEND cpu_code "${FROM}/libggml-cpu-${variant}.so")
endforeach()
if(NOT cpu_code)
  message(FATAL_ERROR "no variant of ggml's CPU code named")
endif()
file(MAKE_DIRECTORY "${TO}")
file(GLOB stale "${TO}/libllama*.so*" "${TO}/libmtmd.so*" "${TO}/libggml*.so*")
if(stale)
  file(REMOVE ${stale})
endif()
file(COPY "${FROM}/llama-server" ${libraries} ${cpu_code} DESTINATION "${TO}")
