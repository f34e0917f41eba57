// Movies for the tests, written straight through FFmpeg's libraries (not the program's own
// writer): frames that carry their number in a pattern a lossy codec keeps, with key frames
// and reordered frames as cameras write them, and damaged copies of such movies.
#pragma once

#include <QImage>
#include <QString>

namespace movieclips {

// Colour matrices a movie's pictures are coded with, or its tags name.
enum class Matrix { Unspecified, Bt601, Bt709 };

struct MovieSpec {
    int iWidth = 320;
    int iHeight = 180;
    int iFrames = 48;
    // The frame rate as a fraction.
    int iRateNum = 24000;
    int iRateDen = 1001;
    // Frames between key frames, and reordered (B) frames between the others.
    int iKeyInterval = 12;
    int iReordered = 2;
    // The index at the front of the file, as a movie prepared for streaming has it.
    bool bIndexFirst = false;
    // The container (a muxer's name: "mov", "avi", "matroska", "mxf") and the encoder.
    QString qstrContainer = QStringLiteral("mov");
    QString qstrEncoder = QStringLiteral("mpeg4");
    // 10 bits a channel (4:2:2) with the encoder's profile by its name ("hq", "dnxhr_hqx"),
    // the frames carrying a 16-bit ramp.
    bool bTenBit = false;
    QString qstrProfile;
    // The matrix the pictures are coded with (unspecified: the converter's default, BT.601),
    // the tags each picture carries (ProRes writes them into its frame headers) and the tags
    // of the container (a "colr" box in QuickTime).
    Matrix eCoded = Matrix::Unspecified;
    Matrix ePictureTags = Matrix::Unspecified;
    Matrix eContainerTags = Matrix::Unspecified;
    // Frames of saturated colour patches (imgColourPatches) instead of numbered frames.
    bool bPatches = false;
};

// The colour tags of a movie's first video stream as the libraries give them (names such as
// "bt709", "unknown", "tv"); empty when the file does not open.
struct ColourTags {
    QString qstrPrimaries;
    QString qstrTransfer;
    QString qstrMatrix;
    QString qstrRange;
};
// As a player sees them once it has decoded the first pictures (what ffprobe shows), or as
// the container alone states them.
ColourTags stctReadColourTags(const QString& path, bool containerOnly = false);

// Six patches of saturated colour (red, green, blue, cyan, magenta, yellow at 75 %) in two
// rows of three.
QImage imgColourPatches(int width, int height);
// The largest difference, in 8-bit levels, between the middles of the patches of a decoded
// frame and those written.
int iPatchError(const QImage& decoded);

// Frame k: eight bars across the frame, bar b light when bit b of k is set, on mid grey.
QImage imgNumberedFrame(int frame, int width, int height);
// The numbered frame at 16 bits a channel with a grey ramp from black to white, one level a
// column, across its top eighth.
QImage imgDeepNumberedFrame(int frame, int width, int height);
// The distinct values of the first channel of an image at 16 bits a channel.
int iLevels(const QImage& image);
// The number the bars of a decoded frame show; -1 when a bar is neither light nor dark.
int iFrameNumber(const QImage& image);
// Writes the numbered frames as the spec says (MPEG-4 part 2 in QuickTime unless told).
// False with the reason.
bool bWriteNumberedMovie(const QString& path, const MovieSpec& spec, QString& why);
// A QuickTime movie with a video track and not one frame.
bool bWriteEmptyMovie(const QString& path, QString& why);
// Replaces the first occurrence of from by to (the same length) in the file's bytes.
bool bPatchFile(const QString& path, const QByteArray& from, const QByteArray& to);
// Cuts the file to that share of its length.
bool bTruncateFile(const QString& path, double share);

} // namespace movieclips
