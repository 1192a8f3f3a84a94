# Copies the built whisper-cli and the shared libraries it loads (libwhisper and ggml's, with their
# version links) from whisper.cpp's build folder into the folder of bundled helpers.
#   cmake -DFROM=<whisper.cpp build>/bin -DTO=<folder> -P StageWhisper.cmake
# They find each other through their run path $ORIGIN, so the folder can move as a whole.
file(GLOB libraries "${FROM}/libwhisper.so*" "${FROM}/libggml*.so*")
if(NOT EXISTS "${FROM}/whisper-cli" OR NOT libraries)
  message(FATAL_ERROR "whisper.cpp's build left no whisper-cli or no libraries in ${FROM}")
endif()
file(MAKE_DIRECTORY "${TO}")
file(GLOB stale "${TO}/libwhisper.so*" "${TO}/libggml*.so*")
if(stale)
  file(REMOVE ${stale})
endif()
file(COPY "${FROM}/whisper-cli" ${libraries} DESTINATION "${TO}")
