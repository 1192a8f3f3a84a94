#pragma once

namespace varnoli {

struct DictionaryDocument;

namespace DefaultResources {

// The shipped dictionary read as a document, once.
const DictionaryDocument& dictionaryDocument();

}  // namespace DefaultResources
}  // namespace varnoli
