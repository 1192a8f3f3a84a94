/*
 * Parses the built-in dictionary text on the first call and gives every later caller a reference
 * to that same object.
 */
#include "tebrin/Dictation/Dictionary/DefaultDictionaryDocument.h"

#include "tebrin/Dictation/Dictionary/DictionaryDocument.h"
#include "tebrin/Settings/DefaultResources.h"

namespace varnoli::DefaultResources {

const DictionaryDocument& dictionaryDocument() {
    static const DictionaryDocument document = DictionaryDocument::parse(dictionaryText());
    return document;
}

}  // namespace varnoli::DefaultResources
