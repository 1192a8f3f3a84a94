#pragma once

// The self-test commands: each runs in its own process with the desktop program loaded, drives the
// real components, prints one line per step beginning with its word and gives the process's exit
// code, 0 when every check held and 1 when one failed.
namespace varnoli {

int runHotkeys(double seconds);
int runInsertDemo(double seconds);
int runReadbackDemo(double seconds);
int runLogDemo();
int runDriftDemo();
int runWarmUpDemo(double seconds);
int runOutcomeDemo(double seconds);
int runInputSourceDemo();
int runHUDDemo(double seconds);

}  // namespace varnoli
