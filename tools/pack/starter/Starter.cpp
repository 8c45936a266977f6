// The starter project: the embedded template and the resource text written
// from the table of keys.
#include "starter/Starter.h"

#include <cctype>

#include "host/NewFiles.h"
#include "package/ResourceKeys.h"

namespace dariza::pack {

// Generated from template/ by cmake/EmbedFiles.cmake.
extern const EmbeddedFile kStarterTemplate[];
extern const size_t kStarterTemplate_count;

namespace {

const char kResourceText[] = "resource.txt";

const char* const kIntro[] = {
    "The texts and settings of the installer. Each line is looked up by its key,",
    "the part before its first \"=\"; a line that begins with \";\" is a note, which",
    "nothing looks up.",
    "",
    "Caption lines begin with \"#setup_\" and the name of what they caption in the",
    "wizard. The \"#\" is part of the key, not the start of a comment, and the",
    "wizard reads caption lines only ahead of the first section header (\"[...]\").",
    "Message lines begin with one blank. In captions and page headers \"$name\" is",
    "the product's name and \"$ver\" its version; \"<br>\" breaks a line.",
    "RESOURCE-LIBRARY.md in the builder's documentation describes every key.",
};

// The [shortcut] section: every one of its lines makes a shortcut, so its
// notes stand ahead of its header.
const char* const kShortcutNotes[] = {
    "The shortcuts made in the Start menu, one a line: link=target. \"$group\" is the",
    "product's folder in the common Programs menu, \"$desktop\" the common desktop,",
    "\"$setupdir\" the installation folder. Every line of this section makes a",
    "shortcut, so its notes stand here, ahead of its header. A line",
    "\"assist=PROGRAM\" turns every shortcut into a start of that program.",
};
const char kShortcutLine[] = "$group\\$name Read Me=$setupdir\\readme.txt";

void Line(std::string& out, const std::string& line) { out += line + "\r\n"; }
void Note(std::string& out, const std::string& text) { Line(out, text.empty() ? ";" : "; " + text); }

std::string Sentence(const ResourceKey& k) {
  std::string where = k.where;
  where[0] = char(std::toupper(static_cast<unsigned char>(where[0])));
  return where + ": " + k.meaning + ".";
}

}  // namespace

std::string StarterResourceText() {
  std::string out;
  for (const char* line : kIntro) Note(out, line);
  std::string where, section;
  for (const ResourceKey& k : ResourceKeys()) {
    if (k.section != section) {
      section = k.section;
      Line(out, "");
      Line(out, "[" + section + "]");
    } else if (k.kind != KeyKind::kSetting && k.where != where) {
      Line(out, "");
    }
    where = k.where;
    Note(out, Sentence(k));
    Line(out, LineKey(k) + "=" + k.text);
  }
  Line(out, "");
  for (const char* line : kShortcutNotes) Note(out, line);
  Line(out, "[shortcut]");
  Line(out, kShortcutLine);
  return out;
}

std::vector<StarterFile> StarterFiles() {
  std::vector<StarterFile> files;
  for (size_t i = 0; i < kStarterTemplate_count; ++i) {
    const EmbeddedFile& f = kStarterTemplate[i];
    files.push_back({f.name, std::string(reinterpret_cast<const char*>(f.data), f.size)});
    if (files.back().name == "files.lst") files.push_back({kResourceText, StarterResourceText()});
  }
  return files;
}

std::vector<StarterFile> WriteStarter(const std::string& folder) {
  std::vector<StarterFile> files = StarterFiles();
  NewFolder dir(folder);
  for (const StarterFile& f : files) dir.Add(f.name, f.bytes);
  dir.Keep();
  return files;
}

}  // namespace dariza::pack
