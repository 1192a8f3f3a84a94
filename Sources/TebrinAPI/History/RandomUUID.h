#pragma once
#include <string>

namespace varnoli {

// A random (version 4) UUID in its 36-character text form, lower-case hex digits: the form of
// row uids and owner identifiers.
std::string newUUID();
// The same in upper case, the form that names temporary files.
std::string newUppercaseUUID();

}  // namespace varnoli
