// varnoli-app: the whole program, desktop included. Users run `varnoli`, which starts this one for
// the running instance and for the commands that open the data folder. Everything it does is in
// libvarnoli-core.so and, once needed, libvarnoli-desktop.so.
#include "TebrinMain/AppCore.h"

int main(int argc, char** argv) { return varnoli::varnoliAppMain(argc, argv); }
