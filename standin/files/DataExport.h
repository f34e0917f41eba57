// The stand-in's own reading of its tracking XML, so that what the export writes can be
// taken back in.
#pragma once

#include "model/ProjectModel.h"

#include <QString>
#include <map>
#include <optional>

namespace standin {

struct TrackingXml {
    QString qstrLayer;
    unsigned int uiWidth = 0;
    unsigned int uiHeight = 0;
    double dPixelAspect = 1.0;
    // Frame number (as the user sees it) to the four corners, image pixels, y down.
    std::map<int, SurfaceCorners> mapCorners;
    // The corners are the image's, carried back by the motion against a reference frame.
    bool bInverted = false;
};

// What is wrong with a text that is not tracking data, and where (0 when not known).
struct XmlProblem {
    QString qstrWhat;
    qint64 iLine = 0;
    qint64 iColumn = 0;
};
// What tracking XML as the export writes it can hold: frames, the attributes of a frame
// (its number and four corners, more than the root's), the longest root (a layer name of
// as many characters as a line edit takes, every one written as an entity) and the longest
// frame: its number (11 characters) and eight coordinates in the shortest text that reads
// back exactly, at most 24 characters each ("-2.2250738585072014e-308"), 269 characters in
// all, its line 274: the file bound is what a million frames need.
constexpr int kiMaximumTrackingXmlFrames = 1000000;
constexpr int kiMaximumTrackingXmlAttributes = 9;
constexpr qint64 kiMaximumTrackingXmlRootBytes = 256 * 1024;
constexpr qint64 kiMaximumTrackingXmlFrameBytes = 280;
constexpr qint64 kiMaximumTrackingXmlFileSize
    = kiMaximumTrackingXmlRootBytes + kiMaximumTrackingXmlFrames * kiMaximumTrackingXmlFrameBytes;

// Empty when the text is not tracking XML, holds values out of bounds or a tag larger than
// the export writes; the problem then says why.
std::optional<TrackingXml> optReadTrackingXml(const QString& text, XmlProblem* problem = nullptr);

// One layer's data as the tracking and shape exports write it, for the project-data export.
// The caller holds the registry lock.
QString qstrLayerTrackingXml(const LayerRecord& layer, const CW_BaseClipInfo& base);
QString qstrLayerCornerPinText(const LayerRecord& layer, const CW_BaseClipInfo& base);
QString qstrLayerMaskPathText(const LayerRecord& layer, const CW_BaseClipInfo& base);
// A node script's settings line for the clip, and a corner-pin node of the layer's surface
// that takes its image from the named node.
QString qstrNodeScriptHeader(const CW_BaseClipInfo& base);
QString qstrLayerCornerPinNode(const LayerRecord& layer, const CW_BaseClipInfo& base, const QString& input);

} // namespace standin
