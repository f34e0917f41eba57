// Decoded frames that the stand-in keeps for display, shared by every project.
#pragma once

#include "cwbase.h"
#include "media/ImageIO.h"
#include "imaging/Frame.h"
#include "imaging/Image.h"

#include <QImage>
#include <QRect>
#include <QString>
#include <memory>
#include <string>
#include <vector>

namespace standin {

// A frame's level counts for the histograms: made once, where the frame is decoded, and kept
// with the decoded frame for as long as it is kept.
struct FrameTally;
// The counts of a decoded frame; none while no histogram is handed over. Any thread. The
// histograms (the viewer's) make them.
std::shared_ptr<const FrameTally> pTallyDecodedFrame(const QImage& frame);

// Every store of frames (the decoded frames and the display cache's textures) shares one
// budget; this is it until the preferences set it.
constexpr size_t kuiDefaultFrameMemory = size_t(256) << 20;

// The image of a file, decoded as 32-bit BGRA rows, from the cache or read now (or waited
// for, when a worker is decoding it). A null image when the file cannot be read. With tally,
// also the frame's histogram counts when they were made.
QImage imgGetDecodedFrame(const QString& path, std::shared_ptr<const FrameTally>* tally = nullptr);
// Makes the decoded frames' store unless it is made: a static that reads through it and is
// made after this call is destroyed before the store.
void vMakeDecodedFrameStore();
// Keeps histogram counts made while drawing with the decoded frame they were made from.
void vKeepFrameTally(const QString& path, const QImage& image, std::shared_ptr<const FrameTally> tally);
// The decoded frames' part of the frame memory, in bytes: the least recently used go first,
// and frames being decoded hold their room too. The frame last decoded stays in any case.
// newSetting: the frame memory was set up anew, which ends a budget a test fixed.
void vSetDecodedFrameShare(size_t bytes, bool newSetting);
// The decoded frames' share of the frame memory (what the textures leave, or a test's
// budget); the renders' work ahead holds its room out of it, and the decoded frames keep
// what that leaves.
size_t uiDecodedFrameShare();
// Drops the least recently used frames until the decoded frames are within what the work
// ahead leaves them (the frame last decoded stays).
void vTrimDecodedFrames();
// Drops every cached frame and what is waiting to be decoded (the files may have changed).
void vForgetDecodedFrames();
// Drops one file's cached frame (it was written anew).
void vForgetDecodedFrame(const QString& path);
// Has the frames after the shown one decoded on worker threads, in the direction of the
// last step, as many as the cache can hold besides the shown one. Replaces what was asked
// before and is not started yet.
void vDecodeAhead(const CW_ClipInfo& files, int frameCount, unsigned int frame, const QImage& shown);
// Decodes the files in order and keeps them, as many as the frame memory holds without
// dropping one of them; how many are kept.
unsigned int uiCacheFrames(const std::vector<QString>& paths);
// Drops the waiting work and joins the workers (they finish the frame in hand). Call it
// from the thread that draws; the next vDecodeAhead starts them again.
void vStopDecodeAhead();
// Adds to the render timings: time spent getting a frame, and whether it was decoded on
// the drawing thread or ahead.
void vRecordFrameRead(qint64 nanoseconds, bool decoded, bool ahead = false);

// A clip of separated fields (field mode 1 or 2) counts fields: its position 2k + f is field f
// of the frame k of its files, field 0 the one first in time. The upper field is the frame's
// even rows (0, 2, 4, ...), the lower field its odd rows; a field's row j is the frame's row
// 2j + its first row.
bool bSeparatedFields(int fieldMode);
struct FramePlace {
    // The frame of the clip's files.
    unsigned int uiFrame = 0;
    // The field's first row in the frame (0 upper, 1 lower); -1 for the whole frame.
    int iFirstRow = -1;
};
FramePlace stctFramePlace(int fieldMode, unsigned int position);
// The part of a clip's frame (firstRow -1) or field (firstRow 0 upper, 1 lower) that its mask
// keeps, in that image's pixels; the vertical margins count lines of the whole frame. Empty
// when the margins leave nothing.
QRect rectPictureWindow(const CW_BaseClipInfo& base, int firstRow);
// Clears (to transparent black) what lies outside the clip's mask, so that work on the image
// never sees it; pixels is re-pointed at the image's own rows when it had to be copied.
void vBlankOutsidePicture(const CW_BaseClipInfo& base, int firstRow, QImage& image, imaging::Image8& pixels);

// Every other row of the frame from the first row on: one field of it.
QImage imgFieldRows(const QImage& frame, int firstRow);
// Puts the field's rows into the frame, every other row from the first row on.
void vWeaveFieldRows(QImage& frame, const QImage& field, int firstRow);

// A clip frame's pixels for the imaging core: the decoded image as 32-bit BGRA rows, and
// the core's 8-bit view of them, valid while the image lives. False, with the reason, when
// the frame cannot be read.
bool bFramePixels(
    const CW_ClipInfo& files, unsigned int frame, QImage& image, imaging::Image8& pixels, std::string& error);
// The same for a position of a clip: for a clip of separated fields the field's rows alone.
// frameHeight, when given, receives the height of the whole frame the position lies in.
// With picture, what lies outside that clip's mask is cleared (vBlankOutsidePicture).
bool bPositionPixels(int fieldMode, const CW_ClipInfo& files, unsigned int position, QImage& image,
    imaging::Image8& pixels, std::string& error, int* frameHeight = nullptr, const CW_BaseClipInfo* picture = nullptr);
// The file at its depth when it is deeper than 8 bits (DPX, Cineon, OpenEXR, 16-bit PNG and
// TIFF); false for an 8-bit or unreadable file.
bool bReadDeepFrameFile(const QString& path, imaging::Frame& frame);
// A whole frame's file at its depth, read afresh, for renders that keep a plate's bits: true
// only for a file deeper than 8 bits of a clip of whole frames (8-bit files and clips of
// fields take the renders' 8-bit path); with picture, what lies outside its mask is zero.
bool bDeepPositionFrame(int fieldMode, const CW_ClipInfo& files, unsigned int position, imaging::Frame& frame,
    const CW_BaseClipInfo* picture = nullptr);

} // namespace standin
