// Path and text helpers (torvane.h, "Path and text helpers"): the small string work the
// engine and its tools do on file names and lines of text. Each helper writes its result and
// terminator into the caller's buffer and nothing else; the copies are memmove, so a
// destination that is the source, or overlaps it, gets the right bytes.
#include <cstring>

#include "torvane.h"

namespace tv {

namespace {

inline bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The length of a terminated text; 0 for null, which the helpers take as empty.
inline size_t StringLength(const char* text) { return text == nullptr ? 0 : std::strlen(text); }

// The bytes [from, from + count) of text into dest, terminated; returns count.
inline uint32_t CopyTerminated(char* dest, const char* from, size_t count) {
  std::memmove(dest, from, count);
  dest[count] = '\0';
  return static_cast<uint32_t>(count);
}

// The number of bytes before the last separator of text[0, length), plus one; 0 for none.
inline size_t PathPartLength(const char* text, size_t length) {
  while (length > 0 && !IsSeparator(text[length - 1])) --length;
  return length;
}

// The capitals 'A' to 'Z' among src[0, length) written to dest in their small forms; every
// other byte of dest is left as it is.
inline void LowerCaseCapitals(char* dest, const char* src, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    const char c = src[i];
    if (c >= 'A' && c <= 'Z') dest[i] = static_cast<char>(c + ('a' - 'A'));
  }
}

}  // namespace

}  // namespace tv

using namespace tv;

extern "C" {

TORVANE_API uint32_t TORVANE_CALL RemoveCRLF(char* pszText, uint32_t dwLength) {
  if (!pszText) return 0;
  uint32_t replaced = 0;
  for (uint32_t i = 0; i < dwLength; ++i) {
    const char c = pszText[i];
    if (c == '\r' || c == '\n' || c == '\t') {
      pszText[i] = ' ';
      replaced = 1;
    }
  }
  return replaced;
}

TORVANE_API uint32_t TORVANE_CALL RemoveExt(char* pszDest, uint32_t /*dwUnused*/, const char* pszSrc) {
  if (!pszDest || !pszSrc) return 0;
  const size_t length = StringLength(pszSrc);
  const void* dot = std::memchr(pszSrc, '.', length);
  return CopyTerminated(pszDest, pszSrc, dot ? static_cast<const char*>(dot) - pszSrc : length);
}

TORVANE_API uint32_t TORVANE_CALL GetExt(char* pszDest, const char* pszSrc) {
  if (!pszDest || !pszSrc) return 0;
  const size_t length = StringLength(pszSrc);
  const char* dot = static_cast<const char*>(std::memchr(pszSrc, '.', length));
  if (!dot) return static_cast<uint32_t>(length);  // pszDest untouched: the caller's sign of "no dot"
  return CopyTerminated(pszDest, dot, length - static_cast<size_t>(dot - pszSrc));
}

TORVANE_API uint32_t TORVANE_CALL GetNamePath(char* pszDest, const char* pszSrc) {
  if (!pszDest || !pszSrc) return 0;
  return CopyTerminated(pszDest, pszSrc, PathPartLength(pszSrc, StringLength(pszSrc)));
}

TORVANE_API uint32_t TORVANE_CALL GetNameRemovePath(char* pszDest, const char* pszSrc) {
  if (!pszDest || !pszSrc) return 0;
  const size_t length = StringLength(pszSrc);
  const size_t path = PathPartLength(pszSrc, length);
  return CopyTerminated(pszDest, pszSrc + path, length - path);
}

TORVANE_API void TORVANE_CALL CharToSmallASCII(char* pszDest, const char* pszSrc, uint32_t dwLength) {
  if (!pszDest || !pszSrc) return;
  LowerCaseCapitals(pszDest, pszSrc, dwLength);
}

TORVANE_API void TORVANE_CALL CharToSmallASCIILen(char* pszDest, const char* pszSrc) {
  if (!pszDest || !pszSrc) return;
  LowerCaseCapitals(pszDest, pszSrc, StringLength(pszSrc));
}

}  // extern "C"
