// Parsing of the project file.
#include "Project.h"

#include <set>

#include "FileIo.h"
#include "PackError.h"

namespace dariza::pack {

namespace {

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

}  // namespace

Project ParseProject(const std::string& text, const std::string& name, const std::string& baseDir) {
  Project p;
  std::set<std::string> seen;
  int lineNo = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    std::string line = Trim(text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos));
    pos = nl == std::string::npos ? text.size() : nl + 1;
    ++lineNo;
    auto fail = [&](const std::string& msg) { throw PackError(name + ":" + std::to_string(lineNo) + ": " + msg); };
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    size_t eq = line.find('=');
    if (eq == std::string::npos) fail("expected \"key = value\"");
    std::string key = Trim(line.substr(0, eq));
    std::string value = Trim(line.substr(eq + 1));
    if (value.empty()) fail("empty value for '" + key + "'");
    if (key != "image" && !seen.insert(key).second) fail("'" + key + "' given twice");
    auto path = [&] { return JoinPath(baseDir, value); };

    if (key == "stub") p.build.stub = path();
    else if (key == "files") p.build.fileList = path();
    else if (key == "resource-text") p.build.resourceText = path();
    else if (key == "image") {
      ImageSpec img = ParseImageOption(value);
      img.name = Trim(img.name);
      const std::string file = Trim(img.path);
      if (img.name.empty() || file.empty()) fail("image wants NAME = FILE");
      img.path = JoinPath(baseDir, file);
      p.build.images.push_back(img);
    } else if (key == "reference-library") p.build.referenceLibrary = path();
    else if (key == "resource-library") p.build.resourceLibrary = path();
    else if (key == "licence") p.build.licence = path();
    else if (key == "output") p.build.output = path();
    else if (key == "unsigned-tail") {
      if (value == "yes" || value == "true" || value == "1") p.build.unsignedTail = true;
      else if (value == "no" || value == "false" || value == "0") p.build.unsignedTail = false;
      else fail("unsigned-tail takes yes or no");
    } else if (key == "sign-cert") p.sign.cert = path();
    else if (key == "sign-key") p.sign.key = path();
    else if (key == "sign-pkcs12") p.sign.pkcs12 = path();
    else if (key == "sign-ca") p.sign.caFile = path();
    else if (key == "sign-pass-env") p.sign.passEnv = value;  // a variable's name, never the password
    else fail("unknown key '" + key + "'");
  }
  return p;
}

Project LoadProject(const std::string& path) { return ParseProject(ReadFileText(path), path, DirName(path)); }

}  // namespace dariza::pack
