/*
 * Finds a font file through fontconfig, opens it with FreeType at the asked pixel size, and
 * rasterises UTF-8 lines into one coverage bitmap. A Font shares one Obj that holds the face, its
 * metrics and a per-codepoint glyph cache. rasterize locks the Obj's mutex and decodes the text.
 * It fetches each glyph, rendering and caching it on first use, and places the glyphs along a
 * fractional pen with kerning. It then merges their coverage into one bitmap sized to the ink and
 * the pen's travel. The FreeType library is created once, on first use.
 */
#include "kit/Font.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <unordered_map>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

namespace cinder {

FontInvalidNameExc::FontInvalidNameExc(const std::string& name) : mMessage("No font face for: " + name) {}

namespace {

// A glyph that fails to load keeps all zeros and no coverage. top counts upward from the baseline,
// and coverage holds rows top first.
struct Glyph {
  int width = 0, rows = 0, left = 0, top = 0;
  float advance = 0;
  unsigned index = 0;
  std::vector<uint8_t> coverage;
};

FT_Library library() {
  // The function-local static runs this setup once even under concurrent first calls. A failure
  // aborts because no face can be opened without the library.
  static FT_Library lib = [] {
    FT_Library l = nullptr;
    if (FT_Init_FreeType(&l) != 0) std::abort();
    return l;
  }();
  return lib;
}

struct Match {
  std::string file, family;
  int index = 0;
};

// Asks for the family with "serif" behind it: fontconfig then prefers the family and
// its metric-compatible aliases, falls back to serif faces, and as a last resort
// returns its best match among all faces.
bool matchFace(const std::string& name, Match* out) {
  FcConfig* config = FcConfigGetCurrent();
  if (!config && !FcInit()) return false;
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("serif"));
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  // Config substitution and then default substitution complete the pattern before matching, as
  // fontconfig requires.
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  if (!match) return false;
  FcChar8* file = nullptr;
  FcChar8* family = nullptr;
  bool ok = FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch;
  if (ok) {
    // The strings point into the match pattern, so they are copied before it is destroyed below.
    out->file = reinterpret_cast<const char*>(file);
    if (FcPatternGetString(match, FC_FAMILY, 0, &family) == FcResultMatch)
      out->family = reinterpret_cast<const char*>(family);
    // The index selects a face inside a collection file; it is 0 when the match names none.
    if (FcPatternGetInteger(match, FC_INDEX, 0, &out->index) != FcResultMatch) out->index = 0;
  }
  FcPatternDestroy(match);
  return ok;
}

// Decodes UTF-8; a malformed sequence yields U+FFFD and resynchronises on the next byte.
std::vector<char32_t> decodeUtf8(const std::string& text) {
  std::vector<char32_t> out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // The lead byte sets the continuation count: 0xxxxxxx none, 110xxxxx one, 1110xxxx two,
    // 11110xxx three. A stray continuation byte, or 0xF8 and up, gives -1.
    int extra = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : -1;
    // A sequence cut off by the end of the text also yields U+FFFD.
    if (extra < 0 || i + extra >= text.size()) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    char32_t cp = extra == 0 ? c : extra == 1 ? (c & 0x1F) : extra == 2 ? (c & 0x0F) : (c & 0x07);
    bool valid = true;
    for (int k = 1; k <= extra; ++k) {
      unsigned char cc = static_cast<unsigned char>(text[i + k]);
      if ((cc & 0xC0) != 0x80) {
        valid = false;
        break;
      }
      // Example: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
      cp = (cp << 6) | (cc & 0x3F);
    }
    if (!valid) {
      out.push_back(0xFFFD);
      // Only the lead byte is dropped, so the next byte is decoded on its own.
      ++i;
      continue;
    }
    out.push_back(cp);
    i += extra + 1;
  }
  return out;
}

}  // namespace

struct Font::Obj {
  std::string name, family, file;
  float size = 0;
  FT_Face face = nullptr;
  float ascent = 0, descent = 0;
  std::mutex mutex;  // guards the face and the glyph cache
  // Entries are never removed. unordered_map keeps references valid across later insertions, so
  // rasterize can hold Glyph pointers while adding glyphs.
  std::unordered_map<char32_t, Glyph> glyphs;

  ~Obj() {
    if (face) FT_Done_Face(face);
  }

  // Touches face->glyph and the cache, so its caller rasterize calls it with the mutex held.
  const Glyph& glyph(char32_t codepoint) {
    auto found = glyphs.find(codepoint);
    if (found != glyphs.end()) return found->second;
    Glyph g;
    // A codepoint the face lacks maps to index 0, the face's missing-glyph shape.
    g.index = FT_Get_Char_Index(face, codepoint);
    if (FT_Load_Glyph(face, g.index, FT_LOAD_RENDER) == 0) {
      FT_GlyphSlot slot = face->glyph;
      const FT_Bitmap& bm = slot->bitmap;
      g.width = static_cast<int>(bm.width);
      g.rows = static_cast<int>(bm.rows);
      g.left = slot->bitmap_left;
      g.top = slot->bitmap_top;
      // The advance is 26.6 fixed point: 640 becomes 10 pixels.
      g.advance = slot->advance.x / 64.0f;
      g.coverage.resize(static_cast<size_t>(g.width) * g.rows);
      for (int y = 0; y < g.rows; ++y) {
        // With a negative pitch the rows lie bottom first in the buffer, so top row y is read at
        // rows - 1 - y.
        const unsigned char* row = bm.pitch >= 0 ? bm.buffer + y * bm.pitch
                                                 : bm.buffer + (g.rows - 1 - y) * -bm.pitch;
        std::copy(row, row + g.width, g.coverage.begin() + static_cast<size_t>(y) * g.width);
      }
    }
    // A failed load is cached too, so it is not retried.
    return glyphs.emplace(codepoint, std::move(g)).first->second;
  }
};

Font::Font(const std::string& name, float size) {
  Match match;
  if (!matchFace(name, &match)) throw FontInvalidNameExc(name);
  auto obj = std::make_shared<Obj>();
  // obj is not yet in mObj, so a throw frees it. Clearing face first keeps ~Obj from calling
  // FT_Done_Face on what a failed open left.
  if (FT_New_Face(library(), match.file.c_str(), match.index, &obj->face) != 0) {
    obj->face = nullptr;
    throw FontInvalidNameExc(name);
  }
  // The size is 26.6 fixed point at 72 dpi, where points equal pixels: 12.5 becomes 800.
  FT_Set_Char_Size(obj->face, 0, static_cast<FT_F26Dot6>(std::lround(size * 64)), 72, 72);
  obj->name = name;
  obj->family = match.family;
  obj->file = match.file;
  obj->size = size;
  obj->ascent = obj->face->size->metrics.ascender / 64.0f;
  obj->descent = -obj->face->size->metrics.descender / 64.0f;
  mObj = obj;
}

namespace {
// An empty Font's string getters return references to this, never to a temporary.
const std::string kEmpty;
}

const std::string& Font::getName() const { return mObj ? mObj->name : kEmpty; }
const std::string& Font::getFamily() const { return mObj ? mObj->family : kEmpty; }
const std::string& Font::getFilePath() const { return mObj ? mObj->file : kEmpty; }
float Font::getSize() const { return mObj ? mObj->size : 0; }
float Font::getAscent() const { return mObj ? mObj->ascent : 0; }
float Font::getDescent() const { return mObj ? mObj->descent : 0; }

Font::Bitmap Font::rasterize(const std::string& text) const {
  Bitmap out;
  if (!mObj) return out;
  std::lock_guard<std::mutex> lock(mObj->mutex);
  FT_Face face = mObj->face;
  const bool kerning = FT_HAS_KERNING(face);

  struct Placed {
    const Glyph* glyph;
    int x;
  };
  std::vector<Placed> placed;
  float pen = 0;
  unsigned previous = 0;
  // The line starts at the face's rounded-up ascent and descent, so short glyphs still get the
  // font's full height.
  int ascent = static_cast<int>(std::ceil(mObj->ascent));
  int descent = static_cast<int>(std::ceil(mObj->descent));
  int minX = 0, maxX = 0;
  for (char32_t cp : decodeUtf8(text)) {
    const Glyph& g = mObj->glyph(cp);
    // The first glyph (previous 0) and glyphs missing from the face skip kerning.
    if (kerning && previous && g.index) {
      FT_Vector delta;
      if (FT_Get_Kerning(face, previous, g.index, FT_KERNING_DEFAULT, &delta) == 0) pen += delta.x / 64.0f;
    }
    // Only the placement is rounded; the pen stays fractional so rounding does not accumulate.
    int x = static_cast<int>(std::lround(pen));
    placed.push_back({&g, x});
    if (g.width > 0) {
      minX = std::min(minX, x + g.left);
      maxX = std::max(maxX, x + g.left + g.width);
    }
    ascent = std::max(ascent, g.top);
    descent = std::max(descent, g.rows - g.top);
    pen += g.advance;
    previous = g.index;
  }
  // The pen's end widens the bitmap, so trailing spaces count. A lone space of advance 4 gives a
  // blank bitmap 4 wide. minX starting at 0 keeps the text start in as well.
  maxX = std::max(maxX, static_cast<int>(std::ceil(pen)));
  if (placed.empty() || maxX <= minX) return out;

  out.left = minX;
  out.width = maxX - minX;
  out.height = ascent + descent;
  out.baseline = ascent;
  out.coverage.assign(static_cast<size_t>(out.width) * out.height, 0);
  for (const Placed& p : placed) {
    const Glyph& g = *p.glyph;
    int x0 = p.x + g.left - minX;
    // ascent is at least every glyph's top and descent covers every glyph's depth, so rows stay
    // inside the bitmap.
    int y0 = ascent - g.top;
    for (int y = 0; y < g.rows; ++y) {
      uint8_t* dst = out.coverage.data() + static_cast<size_t>(y0 + y) * out.width + x0;
      const uint8_t* src = g.coverage.data() + static_cast<size_t>(y) * g.width;
      // Overlapping glyphs keep the larger coverage rather than the sum, so no value passes 255.
      for (int x = 0; x < g.width; ++x) dst[x] = std::max(dst[x], src[x]);
    }
  }
  return out;
}

}  // namespace cinder
