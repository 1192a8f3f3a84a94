#include "TebrinAPI/History/BlobName.h"

namespace varnoli::BlobName {

bool isPlain(std::string_view name) {
    return !name.empty() && name != "." && name != thumbnail && name.find('/') == std::string_view::npos &&
           name.find("..") == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

}  // namespace varnoli::BlobName
