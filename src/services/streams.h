#pragma once
// An input stream made of parts, for request bodies streamed from memory and files.
#include <gio/gio.h>

#include <string>
#include <vector>

namespace qv::streams {

// One part of a concatenated stream: literal bytes, or a stream read to its end.
struct Piece {
  std::string bytes;
  GInputStream* stream = nullptr;  // owned (a reference is taken over)
};

// Reads the pieces one after the other (a multipart body: head, file, tail).
GInputStream* concat_new(std::vector<Piece> pieces);

}  // namespace qv::streams
