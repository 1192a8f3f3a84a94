#pragma once
#include "tebrin/Desktop/ui/DesignKit.h"

#include <QFont>

// The colours of the Quick Register panel, each with a light and a dark value, and its fonts.
namespace varnoli::QuickRegisterPalette {

const DynamicColor& ground();        // the panel's background
const DynamicColor& card();          // the words card
const DynamicColor& cardLine();      // card and misheard-box outlines, the separator
const DynamicColor& ink();           // main text
const DynamicColor& muted();         // secondary text, the runs between words
const DynamicColor& selection();     // the picked words, the cursor ring, the register pill
const DynamicColor& selectionInk();  // text on the selection colour
const DynamicColor& warn();          // the warning line, a suspect's underline
const DynamicColor& tag();           // the misheard box
const DynamicColor& button();        // unfilled pills and key caps
const DynamicColor& buttonLine();    // their outline
const DynamicColor& link();          // the dictionary link

// The desktop's font at a size in points (one point a pixel at 100 %), rounded to whole pixels.
QFont font(double points, QFont::Weight weight = QFont::Normal);

}  // namespace varnoli::QuickRegisterPalette
