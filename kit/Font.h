#pragma once
// A typeface at a size, found through fontconfig and rasterised with FreeType.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kit/Exception.h"

namespace cinder {

// No face at all could be found for a font.
class FontInvalidNameExc : public Exception {
 public:
  explicit FontInvalidNameExc(const std::string& name);
  const char* what() const noexcept override { return mMessage.c_str(); }

 private:
  std::string mMessage;
};

class Font {
 public:
  // An empty font: no face, size 0.
  Font() = default;
  // The face fontconfig serves for the family `name` (metric-compatible aliases
  // included); when it has none, a serif face, and failing that any face. `size` is
  // the em size in pixels. Throws FontInvalidNameExc only when no face exists at all.
  Font(const std::string& name, float size);

  explicit operator bool() const { return static_cast<bool>(mObj); }
  // The name as asked for.
  const std::string& getName() const;
  // The family of the face in use.
  const std::string& getFamily() const;
  const std::string& getFilePath() const;
  float getSize() const;
  // Pixels from the baseline up to the top of the tallest glyphs, and down to the
  // bottom of the deepest (positive).
  float getAscent() const;
  float getDescent() const;

  // One line of text rasterised as 8-bit coverage, width x height, top row first;
  // the baseline lies `baseline` rows below the top, and the first column lies `left`
  // pixels right of where the text starts (negative when a glyph reaches back past it).
  struct Bitmap {
    int left = 0;
    int width = 0;
    int height = 0;
    int baseline = 0;
    std::vector<uint8_t> coverage;
  };
  // `text` is UTF-8; line breaks are not interpreted.
  Bitmap rasterize(const std::string& text) const;

 private:
  struct Obj;
  std::shared_ptr<Obj> mObj;
};

}  // namespace cinder
