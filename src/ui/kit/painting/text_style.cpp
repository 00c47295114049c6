/*
 * Hands every field but the colour to appFont(); whoever paints applies that.
 */
#include "text_style.h"

#include "kit/painting/app_fonts.h"

QFont TextStyle::font() const
{
    return appFont(family, fontSize, fontWeight, letterSpacing);
}
