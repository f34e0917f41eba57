// Rendered clips written as QuickTime movies through FFmpeg's libraries. The pictures are
// coded as PNG inside the movie (lossless, with or without alpha, 8 bits a channel) or as
// ProRes 422 HQ (10-bit 4:2:2, no alpha), the codec finishing rooms take. The movie is
// written under a temporary name in its folder and renamed into place once it is whole on
// the disk.
#pragma once

#include <QImage>
#include <QString>
#include <memory>
#include <string>

namespace standin::movies {

enum class MovieCodec { Png, ProRes422HQ };

class MovieWriter {
public:
    MovieWriter();
    // An unfinished movie is abandoned: its temporary file goes, an older file stays.
    ~MovieWriter();
    MovieWriter(const MovieWriter&) = delete;
    MovieWriter& operator=(const MovieWriter&) = delete;

    // rate in frames per second; alpha keeps a fourth channel (PNG only).
    bool bOpen(const QString& path, int width, int height, double rate, bool alpha, std::string& error,
        MovieCodec codec = MovieCodec::Png);
    // One frame, in any QImage format, of the size given at opening.
    bool bAppend(const QImage& frame, std::string& error);
    // Ends the movie, puts it on the disk and gives it its name.
    bool bFinish(std::string& error);

    // The codec the pictures are coded with, as the libraries name it.
    static const char* pszCodecName(MovieCodec codec = MovieCodec::Png);

private:
    struct Parts;
    std::unique_ptr<Parts> m_pParts;
};

} // namespace standin::movies
