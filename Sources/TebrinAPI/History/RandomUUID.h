#pragma once
#include <cstddef>
#include <string>

namespace varnoli {

// A random (version 4) UUID in its 36-character text form, lower-case hex digits: the form of
// row uids and owner identifiers.
std::string newUUID();
// The same in upper case, the form that names temporary files.
std::string newUppercaseUUID();
// Fills the bytes from the kernel's random generator.
void fillRandom(unsigned char* bytes, size_t count);
// `count` random bytes as upper-case hexadecimal digits (the start of a scratch file's name).
std::string randomUpperHex(size_t count);

}  // namespace varnoli
