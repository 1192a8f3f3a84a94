# Copies the built whisper-cli and the shared libraries it loads (libwhisper and ggml's, with their
# version links, and the builds of ggml's CPU code named in VARIANTS, libggml-cpu-<variant>.so, of
# which whisper-cli loads the best for the processor) from whisper.cpp's build folder into the folder
# of bundled helpers.
#   cmake -DFROM=<whisper.cpp build>/bin -DTO=<folder> -DVARIANTS=haswell,skylakex -P StageWhisper.cmake
# They find each other through their run path $ORIGIN, so the folder can move as a whole. Named one
# by one: a build folder of an earlier list of variants still holds the ones since dropped.
file(GLOB libraries "${FROM}/libwhisper.so*" "${FROM}/libggml.so*" "${FROM}/libggml-base.so*")
if(NOT EXISTS "${FROM}/whisper-cli" OR NOT libraries)
  message(FATAL_ERROR "whisper.cpp's build left no whisper-cli or no libraries in ${FROM}")
endif()
string(REPLACE "," ";" VARIANTS "${VARIANTS}")
set(cpu_code "")
foreach(variant IN LISTS VARIANTS)
  if(NOT EXISTS "${FROM}/libggml-cpu-${variant}.so")
    message(FATAL_ERROR "whisper.cpp's build left no libggml-cpu-${variant}.so in ${FROM}")
  endif()
  list(APPEND cpu_code "${FROM}/libggml-cpu-${variant}.so")
endforeach()
if(NOT cpu_code)
  message(FATAL_ERROR "no variant of ggml's CPU code named")
endif()
file(MAKE_DIRECTORY "${TO}")
file(GLOB stale "${TO}/libwhisper.so*" "${TO}/libggml*.so*")
if(stale)
  file(REMOVE ${stale})
endif()
file(COPY "${FROM}/whisper-cli" ${libraries} ${cpu_code} DESTINATION "${TO}")
