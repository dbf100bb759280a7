// Glyphs of the bitmap buttons, drawn in the stock shapes and colours, each with its greyed
// image for the disabled button.
#pragma once

#include <QIcon>

namespace glyphs {

// A green check mark: Open and the two OK buttons.
QIcon CheckMark();
// A red circle crossed by a diagonal bar: No.
QIcon NoEntry();

} // namespace glyphs
