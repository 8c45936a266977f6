// Text rules shared by every placeholder, key=value line and path check.
#include "core/Text.h"

namespace dariza {

namespace {

// Whether `pattern` occurs in `text` at `pos` (a character's start): both
// walked character by character, single-byte characters compared after
// folding, double-byte ones byte for byte, so the match ends between two
// characters of the text.
bool MatchesAt(const std::string& text, size_t pos, const std::string& pattern, const CodePage& cp, bool fold) {
  if (pos > text.size() || text.size() - pos < pattern.size()) return false;
  size_t i = pos, j = 0;
  while (j < pattern.size()) {
    if (i >= text.size()) return false;
    const size_t len = cp.CharLength(text.data(), text.size(), i);
    if (len != cp.CharLength(pattern.data(), pattern.size(), j)) return false;
    if (len == 1) {
      const unsigned char a = static_cast<unsigned char>(text[i]), b = static_cast<unsigned char>(pattern[j]);
      if (fold ? cp.Fold(a) != cp.Fold(b) : a != b) return false;
    } else if (text[i] != pattern[j] || text[i + 1] != pattern[j + 1]) {
      return false;
    }
    i += len;
    j += len;
  }
  return true;
}

size_t Next(const std::string& text, size_t i, const CodePage& cp) {
  return i + cp.CharLength(text.data(), text.size(), i);
}

}  // namespace

size_t FindText(const std::string& text, const std::string& what, const CodePage& cp, bool foldCase, size_t from) {
  if (what.empty()) return from <= text.size() ? from : std::string::npos;
  for (size_t i = from; i < text.size(); i = Next(text, i, cp))
    if (MatchesAt(text, i, what, cp, foldCase)) return i;
  return std::string::npos;
}

size_t FindChar(const std::string& text, char c, const CodePage& cp, size_t from) {
  for (size_t i = from; i < text.size(); i = Next(text, i, cp))
    if (text[i] == c && cp.CharLength(text.data(), text.size(), i) == 1) return i;
  return std::string::npos;
}

size_t FindLastCharOf(const std::string& text, const char* set, const CodePage& cp) {
  size_t found = std::string::npos;
  for (size_t i = 0; i < text.size(); i = Next(text, i, cp)) {
    if (cp.CharLength(text.data(), text.size(), i) != 1) continue;
    for (const char* s = set; *s; ++s)
      if (text[i] == *s) found = i;
  }
  return found;
}

bool EndsWithChar(const std::string& text, char c, const CodePage& cp) {
  if (text.empty() || text.back() != c) return false;
  size_t last = 0;
  for (size_t i = 0; i < text.size(); i = Next(text, i, cp)) last = i;
  return last == text.size() - 1;
}

std::string CutBytes(const std::string& text, size_t from, size_t max, const CodePage& cp) {
  if (from >= text.size()) return std::string();
  return text.substr(from, cp.Cut(text.data() + from, text.size() - from, max));
}

std::string SplitAt(std::string& text, char sep, const CodePage& cp) {
  const size_t pos = FindChar(text, sep, cp);
  std::string head;
  if (pos == std::string::npos) {
    head.swap(text);
    return head;
  }
  head = text.substr(0, pos);
  text.erase(0, pos + 1);
  return head;
}

void ReplaceAll(std::string& text, const std::string& pattern, const std::string& replacement, const CodePage& cp) {
  // An empty pattern would match everywhere; it changes nothing instead.
  if (pattern.empty() || text.size() < pattern.size()) return;
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    if (MatchesAt(text, pos, pattern, cp, true)) {
      out += replacement;  // the scan resumes after the match, never inside the replacement
      pos += pattern.size();
    } else {
      const size_t next = Next(text, pos, cp);
      out.append(text, pos, next - pos);
      pos = next;
    }
  }
  text.swap(out);
}

bool SameText(const std::string& a, const std::string& b, const CodePage& cp) {
  return a.size() == b.size() && MatchesAt(a, 0, b, cp, true);
}

bool StartsWithText(const std::string& text, const std::string& prefix, const CodePage& cp) {
  return MatchesAt(text, 0, prefix, cp, true);
}

std::string SplitAt(std::string& text, char sep) { return SplitAt(text, sep, CodePage()); }

void ReplaceAll(std::string& text, const std::string& pattern, const std::string& replacement, CaseFold fold) {
  ReplaceAll(text, pattern, replacement, CodePage(fold));
}

bool SameText(const std::string& a, const std::string& b, CaseFold fold) { return SameText(a, b, CodePage(fold)); }

bool StartsWithText(const std::string& text, const std::string& prefix, CaseFold fold) {
  return StartsWithText(text, prefix, CodePage(fold));
}

std::string TrimControl(const std::string& text) {
  size_t b = 0, e = text.size();
  while (b < e && static_cast<unsigned char>(text[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(text[e - 1]) <= 32) --e;
  return text.substr(b, e - b);
}

}  // namespace dariza
