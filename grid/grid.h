// The grid and file utility module carried and exported by every program:
// file names from a prefix, text lines, grid matrices, and grid reading and
// writing (ASCII grid files, or rasters through the platform raster layer).
#pragma once

#include <cstdio>
#include <string>

#define GRID_SHORT 1
#define GRID_INT 2
#define GRID_FLOAT 3

#define GRID_ASCII 0
#define GRID_ARCVIEW 1

// Size of every file-name and line buffer handed to these functions.
#define GRID_NAME_BUFFER 4096

extern "C" {

// Puts suffix in front of the prefix's extension (its last '.'); returns the
// length of the stem, the part of the prefix in front of that '.'.
// A result that would not fit GRID_NAME_BUFFER is refused with a Fatal.
int nameadd(char* dest, const char* prefix, const char* suffix);

// Reads one line into buf (GRID_NAME_BUFFER characters): 0 after a line end,
// -1 at end of file, or the code of the last character read when the line
// holds more than GRID_NAME_BUFFER - 1 characters (the rest stays unread).
int readline(std::FILE* fp, char* buf);

// Skips the rest of the current line.
void eol(std::FILE* fp);

// One block of nx * ny elements plus nx column pointers into it, so that
// m[c][r] is column c, row r and m[0] is the whole column-major block.
// Ends the program (Fatal, status 2 or 3) when memory runs out.
void** matalloc(int nx, int ny, int datatype);

int gridread(const char* file, void*** data, int datatype, int* nx, int* ny, float* dx, float* dy,
             double bndbox[4], double* csize, float* nodata, int* filetype);

int gridwrite(const char* file, void** data, int datatype, int nx, int ny, float dx, float dy,
              double bndbox[4], double csize, float nodata, int filetype);
}

namespace ct {

class GridIO;

// gridread and gridwrite through the raster layer io instead of the
// system's, so that tests can stand in a layer of their own.
int gridReadWith(GridIO& io, const char* file, void*** data, int datatype, int* nx, int* ny, float* dx, float* dy,
                 double bndbox[4], double* csize, float* nodata, int* filetype);
int gridWriteWith(GridIO& io, const char* file, void** data, int datatype, int nx, int ny, float dx, float dy,
                  double bndbox[4], double csize, float nodata, int filetype);

// Frees a matrix made by matalloc (the programs keep theirs to the end).
void freeMatrix(void** matrix);

// nameadd into a string; *stem receives its result.
std::string nameAdd(const std::string& prefix, const std::string& suffix, int* stem = nullptr);

// The first stem characters of prefix followed by ending, refused like
// nameadd when it would not fit a name buffer.
std::string stemName(const std::string& prefix, int stem, const std::string& ending);

}  // namespace ct
