// What the film-file module (DPX, Cineon and OpenEXR through OpenImageIO, built as
// bin/modules/libplintra_filmfiles.so) offers the imaging core, which loads it on the first
// such file: the library pulls in some 260 shared libraries, 130 MB and most of a second at a
// program's start otherwise. Plain C types only, so both sides agree without sharing code.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// Sample types as the module stores and delivers them.
enum PlintraFilmType : int {
    kFilmUInt8 = 0,
    kFilmUInt16 = 1,
    kFilmHalf = 2,
    kFilmFloat = 3,
};

struct PlintraFilmHeader {
    // The display window (the frame) and the data window (the pixels the file holds).
    int iFullX, iFullY, iFullWidth, iFullHeight;
    int iX, iY, iWidth, iHeight;
    int iChannels;
    // Which channel is red, green, blue and alpha (-1: none); a grey file has red only.
    int aiChannel[4];
    int iType;
    // Significant bits of an integer type (8, 10, 12, 16).
    int iBits;
    // DPX header fields by the library's names ("Printing density", "RGB"), empty when absent.
    char szDpxTransfer[32], szDpxColorimetric[32], szDpxDescriptor[32];
    int iBigEndian;
    // "dpx", "cin" or "exr".
    char szFormat[8];
    // Version 2: rows the library decodes together (an OpenEXR chunk or tile row; 1 for
    // DPX and Cineon): a read of rows that starts or ends inside such a group decodes it again.
    int iChunkRows;
};

struct PlintraFilmFiles {
    int iVersion;
    // Opens the file and reads its header, refusing sides over maxSide and files shorter
    // than their pixels need. A handle, or null with the reason in error.
    void* (*pOpen)(const char* path, int maxSide, PlintraFilmHeader* header, char* error, int errorSize);
    // Reads the whole data window, every channel, rows one after another, as the given type
    // (16-bit codes of a 10 or 12-bit file stay at their own bits: 0..1023 for 10).
    int (*iRead)(void* handle, int type, void* data, char* error, int errorSize);
    void (*vClose)(void* handle);
    // Encodes "dpx" or "exr" (header->szFormat) from rows one after another of header->iType
    // (UInt16 codes at header->iBits, not scaled), stored as header->iType at header->iBits
    // (EXR: half or float). The bytes go to sink(context, data, size), called once.
    int (*iEncode)(const PlintraFilmHeader* header, const void* data,
        void (*sink)(void* context, const void* data, std::size_t size), void* context, char* error, int errorSize);
    // Version 2: rows begin .. end - 1 of the data window (0 its top row) as iRead delivers
    // them, rowBytes apart (0: one after another). One handle serves one thread at a time;
    // threads that read one file at once open a handle each.
    int (*iReadRows)(void* handle, int type, int begin, int end, void* data, std::ptrdiff_t rowBytes, char* error,
        int errorSize);
};

// The module's one exported symbol.
typedef const PlintraFilmFiles* (*PlintraFilmFilesEntry)();
}
