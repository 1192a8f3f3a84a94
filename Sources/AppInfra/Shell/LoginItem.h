#pragma once

namespace varnoli::LoginItem {

// True when the program runs from an installed prefix rather than from the build tree.
bool isRunningFromAppBundle();

}  // namespace varnoli::LoginItem
