// A generated interlaced shot: every frame holds two fields taken at different times, with a
// textured plane moving between them by a known motion, and projects that read it as
// separated fields, made through the engine as the New Project dialog makes them.
#pragma once

#include "cwbase.h"
#include "standin/imaging/Geometry.h"

#include <QPointF>
#include <QString>
#include <vector>

namespace fieldclip {

// The frame's size; each field has half its rows.
constexpr int kiWidth = 240;
constexpr int kiHeight = 180;

// Plane to frame pixels at field time t (the fields in time order, from 0): it moves, turns
// and grows a little from each field to the next.
standin::imaging::Homography homMotion(int t);
// The first frame row of the field shot at time t (0 the upper field, 1 the lower).
int iFirstRow(bool upperFirst, int t);
// The plane's corners at field time t in its field's own rows (y' = (y - first row) / 2):
// upper left, upper right, lower right, lower left.
std::vector<QPointF> vecFieldCorners(bool upperFirst, int t);
// The plane's corners at field time t in frame pixels.
std::vector<QPointF> vecFrameCorners(int t);
// Frames shot.1001.png ...: frame k takes its first field's rows from field time 2k and the
// other rows from 2k + 1. Returns the first file's path, empty when one was not written.
QString qstrWriteClip(const QString& folder, int frames, bool upperFirst);
// A project over the clip read as separated fields in the given order (CW_UPPER_FIELD_FIRST
// or CW_LOWER_FIELD_FIRST), its file in the folder; null when it cannot be made.
CW_Instance pCreateProject(const QString& firstImage, int fieldMode, const QString& folder);

} // namespace fieldclip
