# Gives whisper-cli the option --prompt-file FNAME: the initial prompt is the file's bytes, as they
# are. The prompt holds what the user dictates with (the dictionary's words, the words around a
# selection being edited by voice); on the command line (--prompt) every user of the computer could
# read it in /proc, in a file of the user's own nobody else can.
#   cmake -DSOURCE=<whisper.cpp>/examples/cli/cli.cpp -P WhisperPromptFile.cmake
# The edit is made once: a source that has the option already is left as it is.
cmake_minimum_required(VERSION 3.25)
file(READ "${SOURCE}" text)
if(text MATCHES "--prompt-file")
  return()
endif()

set(reader [=[
// The initial prompt of --prompt-file: the file's bytes, at most 1 MiB (a prompt is a few hundred).
static bool read_prompt_file(const char * fname, std::string & prompt) {
    std::ifstream fin(fname, std::ios::binary);
    std::string text;
    char buffer[4096];
    while (fin && text.size() <= (1u << 20)) {
        fin.read(buffer, sizeof buffer);
        text.append(buffer, size_t(fin.gcount()));
    }
    if (fin.bad() || !fin.eof() || text.size() > (1u << 20)) {
        return false;
    }
    prompt = text;
    return true;
}

]=])
set(option [=[
        else if (                  arg == "--prompt-file")          { if (!read_prompt_file(ARGV_NEXT, params.prompt)) { fprintf(stderr, "error: cannot read the prompt file\n"); exit(1); } }
]=])
set(usage [=[
    fprintf(stderr, "             --prompt-file FNAME    [%-7s] read the initial prompt from a file\n",           "");
]=])

set(parser "static bool whisper_params_parse(int argc, char ** argv, whisper_params & params) {\n")
set(prompt_option "        else if (                  arg == \"--prompt\")               { params.prompt          = ARGV_NEXT; }\n")
set(prompt_usage "    fprintf(stderr, \"             --prompt PROMPT        [%-7s] initial prompt (max n_text_ctx/2 tokens)\\n\",       params.prompt.c_str());\n")
foreach(anchor parser prompt_option prompt_usage)
  string(FIND "${text}" "${${anchor}}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${SOURCE} has no ${anchor} where this script expects it")
  endif()
endforeach()
string(REPLACE "${parser}" "${reader}${parser}" text "${text}")
string(REPLACE "${prompt_option}" "${prompt_option}${option}" text "${text}")
string(REPLACE "${prompt_usage}" "${prompt_usage}${usage}" text "${text}")
file(WRITE "${SOURCE}" "${text}")
