// Movies for the tests, written straight through FFmpeg's libraries (not the program's own
// writer): frames that carry their number in a pattern a lossy codec keeps, with key frames
// and reordered frames as cameras write them, and damaged copies of such movies.
#pragma once

#include <QImage>
#include <QString>

namespace movieclips {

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
};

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
