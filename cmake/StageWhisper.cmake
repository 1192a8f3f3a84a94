# Copies the built whisper-cli and the shared libraries it loads (libwhisper and ggml's, with their
# version links, and the builds of ggml's CPU code, libggml-cpu-<variant>.so, of which whisper-cli
# loads the best for the processor) from whisper.cpp's build folder into the folder of bundled helpers.
#   cmake -DFROM=<whisper.cpp build>/bin -DTO=<folder> -P StageWhisper.cmake
# They find each other through their run path $ORIGIN, so the folder can move as a whole. Named one
# by one: a build folder made before the CPU code came in variants still holds a libggml-cpu.so.
file(GLOB libraries "${FROM}/libwhisper.so*" "${FROM}/libggml.so*" "${FROM}/libggml-base.so*")
file(GLOB cpu_code "${FROM}/libggml-cpu-*.so")
if(NOT EXISTS "${FROM}/whisper-cli" OR NOT libraries OR NOT cpu_code)
  message(FATAL_ERROR "whisper.cpp's build left no whisper-cli, no libraries or no CPU code in ${FROM}")
endif()
file(MAKE_DIRECTORY "${TO}")
file(GLOB stale "${TO}/libwhisper.so*" "${TO}/libggml*.so*")
if(stale)
  file(REMOVE ${stale})
endif()
file(COPY "${FROM}/whisper-cli" ${libraries} ${cpu_code} DESTINATION "${TO}")
