// Film and visual-effects image files (DPX, Cineon, OpenEXR) for the toolkit's image readers
// and writers, through OpenImageIO: once registered, every QImageReader and QImageWriter of the
// program reads "dpx", "cin" and "exr" and writes "dpx" and "exr", so clips, renders and exports
// need no path of their own.
//
// What the readers deliver: 8-bit files as 8-bit images; 10, 12 and 16-bit files as 16-bit
// images (the values scaled to the full 16-bit range, so a 10-bit value v reads as
// round(v x 65535 / 1023)); half-float files as half-float images and float files as float
// images, values outside 0..1 kept. An OpenEXR data window smaller or larger than the display
// window is placed in it; what it leaves uncovered is transparent black. DPX and Cineon
// values are the code values the file holds (log data stays log: the clip's colour space
// parameters say how it is linearised).
//
// What the writers make: DPX of 8 bits from 8-bit images and 16 bits from deeper ones (the
// writer's subtype "8", "10", "12" or "16" chooses), big-endian, filled method A; OpenEXR of
// half floats (subtype "float" for 32-bit), zip-compressed, from any image.
#pragma once

namespace standin::imaging {

// Registers the formats with the toolkit; safe to call again. Done before main() wherever the
// imaging core is linked.
void vRegisterFilmImageFormats();

} // namespace standin::imaging
