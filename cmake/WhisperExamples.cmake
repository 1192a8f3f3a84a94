# Read by whisper.cpp's own project() call. whisper-cli's command-line half (the examples' `common`
# library: argument parsing and the audio file readers, miniaudio's ~93,000 lines among them) is
# built at -O1: at -O3 its one file took 32 s of a 60 s build of that library, and reading a
# recording of a few seconds is no measurable part of a transcription. The inference itself
# (libwhisper, ggml) keeps the release build's optimisation.
include_guard(GLOBAL)  # whisper.cpp calls project() twice
cmake_language(DEFER CALL set_property TARGET common whisper-cli APPEND PROPERTY COMPILE_OPTIONS -O1)
