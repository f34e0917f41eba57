// Movies read as clips through FFmpeg's libraries: the first video stream of a QuickTime or
// MP4 file, its frames numbered from 0 in the order they are shown, any one of them decoded
// on request. Decoders stay open between requests, one per thread that reads, so that the
// frames read ahead on every core do not reopen the file each time.
#pragma once

#include <QImage>
#include <QString>
#include <string>

namespace standin::movies {

struct MovieInfo {
    int iWidth = 0;
    int iHeight = 0;
    unsigned int uiFrames = 0;
    double dFrameRate = 0.0;
    bool bAlpha = false;
    // Bits of each colour component as coded: 8, 10, 12 or 16.
    int iBitsPerComponent = 8;
    std::string strCodec;
};

// What a movie may claim before it is refused: no frame is decoded for a larger one.
constexpr int kiMaxMovieSide = 16384;
constexpr long long kllMaxMoviePixels = 1LL << 26;
constexpr unsigned int kuiMaxMovieFrames = 1u << 24;

// Whether the file's name marks a movie this reader takes (.mov, .mp4, .m4v).
bool bIsMovieName(const QString& path);
// Opens the movie, checks its index against the file and decodes its first frame: false with
// a message that names the file and what is wrong with it.
bool bProbeMovie(const QString& path, MovieInfo& info, std::string& error);
// The frame (0-based, in the order shown) as 32-bit BGRA rows: ARGB32 when the movie has
// alpha, else RGB32. A null image, with the reason, when it cannot be decoded.
QImage imgReadMovieFrame(const QString& path, unsigned int frame, std::string* error = nullptr);

// The name under which the frame cache keeps a movie frame, and its parts again.
QString qstrMovieFrameAddress(const QString& path, unsigned int frame);
bool bSplitMovieFrameAddress(const QString& address, QString& path, unsigned int& frame);

// Closes the decoders kept for the file (it was written anew), or for every file.
void vCloseMovieDecoders(const QString& path = QString());

} // namespace standin::movies
