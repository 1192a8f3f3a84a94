# Copies the built whisper-cli and libwhisper (with its version links) from whisper.cpp's build
# folder into the folder of bundled helpers, where the ggml it runs on already is (StageLlama.cmake).
#   cmake -DFROM=<whisper.cpp build>/bin -DTO=<folder> -P StageWhisper.cmake
# They find each other through their run path $ORIGIN, so the folder can move as a whole.
file(GLOB libraries "${FROM}/libwhisper.so*")
if(NOT EXISTS "${FROM}/whisper-cli" OR NOT libraries)
  message(FATAL_ERROR "whisper.cpp's build left no whisper-cli or no libwhisper in ${FROM}")
endif()
file(MAKE_DIRECTORY "${TO}")
file(GLOB stale "${TO}/libwhisper.so*")
if(stale)
  file(REMOVE ${stale})
endif()
file(COPY "${FROM}/whisper-cli" ${libraries} DESTINATION "${TO}")
