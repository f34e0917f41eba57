// The histograms the engine fills each time it draws the current frame.
#pragma once

struct Mor_Histogram;

// Five histograms (channels 0 to 4) of the frame as read and five of the frame as shown,
// filled whenever the current frame is drawn, until they are handed over again; nulls stop
// the filling. The caller keeps them alive meanwhile.
void vSetDisplayHistograms(Mor_Histogram* const input[5], Mor_Histogram* const shown[5]);
