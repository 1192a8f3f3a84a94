#pragma once
// Only for .cpp files of this folder: the ICU form of our locale value.
#include "tebrin/Foundations/Locale.h"

#include <unicode/locid.h>

namespace varnoli {

icu::Locale icuLocale(const Locale& locale);

}  // namespace varnoli
