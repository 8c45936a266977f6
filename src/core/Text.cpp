// Text rules shared by every placeholder, key=value line and path check.
#include "core/Text.h"

namespace dariza {

unsigned char AsciiUpper(unsigned char c) { return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 32) : c; }

std::string SplitAt(std::string& text, char sep) {
  const size_t pos = text.find(sep);
  std::string head;
  if (pos == std::string::npos) {
    head.swap(text);
    return head;
  }
  head = text.substr(0, pos);
  text.erase(0, pos + 1);
  return head;
}

namespace {

// Whether `pattern` occurs in `text` at `pos`, letters compared after folding.
bool MatchesAt(const std::string& text, size_t pos, const std::string& pattern, CaseFold fold) {
  if (pos > text.size() || text.size() - pos < pattern.size()) return false;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (fold(static_cast<unsigned char>(text[pos + i])) != fold(static_cast<unsigned char>(pattern[i]))) return false;
  }
  return true;
}

}  // namespace

void ReplaceAll(std::string& text, const std::string& pattern, const std::string& replacement, CaseFold fold) {
  // An empty pattern would match everywhere; it changes nothing instead.
  if (pattern.empty() || text.size() < pattern.size()) return;
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    if (MatchesAt(text, pos, pattern, fold)) {
      out += replacement;  // the scan resumes after the match, never inside the replacement
      pos += pattern.size();
    } else {
      out += text[pos++];
    }
  }
  text.swap(out);
}

bool SameText(const std::string& a, const std::string& b, CaseFold fold) {
  return a.size() == b.size() && MatchesAt(a, 0, b, fold);
}

bool StartsWithText(const std::string& text, const std::string& prefix, CaseFold fold) {
  return MatchesAt(text, 0, prefix, fold);
}

std::string TrimControl(const std::string& text) {
  size_t b = 0, e = text.size();
  while (b < e && static_cast<unsigned char>(text[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(text[e - 1]) <= 32) --e;
  return text.substr(b, e - b);
}

}  // namespace dariza
