#pragma once

namespace varnoli {

// varnoli-app's whole work, in libvarnoli-core.so: see AppCore.cpp.
int varnoliAppMain(int argc, char** argv);

}  // namespace varnoli
