// Parsing of the project file.
#include "cli/Project.h"

#include <set>
#include <utility>

#include "host/FileIo.h"
#include "host/PackError.h"

namespace dariza::pack {

namespace {

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

// "yes"/"no" (or "true"/"false", "1"/"0"); false when the value is neither.
bool ParseYesNo(const std::string& value, bool& out) {
  if (value == "yes" || value == "true" || value == "1") {
    out = true;
  } else if (value == "no" || value == "false" || value == "0") {
    out = false;
  } else {
    return false;
  }
  return true;
}

// A value as the user means it: text in double or single quotes is taken
// without them and as it stands (blanks kept, a backslash is a backslash);
// other text as it stands, blanks around it dropped. Sets `why` for an
// unterminated quote or text after the closing quote.
std::string Unquote(const std::string& raw, std::string& why) {
  const std::string v = Trim(raw);
  if (v.empty() || (v[0] != '"' && v[0] != '\'')) return v;
  const size_t close = v.find(v[0], 1);
  if (close == std::string::npos) {
    why = std::string("the value begins with ") + v[0] + " but has no closing " + v[0];
    return "";
  }
  if (close + 1 != v.size()) {
    why = "text after the closing quote: '" + v.substr(close + 1) + "'";
    return "";
  }
  return v.substr(1, close - 1);
}

// "NAME = VALUE" (image, version-info): each side unquoted on its own; the
// name ends at the first "=" or, quoted, at its closing quote.
bool SplitPair(const std::string& raw, std::string& name, std::string& value, std::string& why) {
  const std::string v = Trim(raw);
  size_t eq;
  if (!v.empty() && (v[0] == '"' || v[0] == '\'')) {
    const size_t close = v.find(v[0], 1);
    if (close == std::string::npos) {
      why = std::string("the name begins with ") + v[0] + " but has no closing " + v[0];
      return false;
    }
    eq = v.find_first_not_of(" \t", close + 1);
    if (eq == std::string::npos || v[eq] != '=') return false;
    name = v.substr(1, close - 1);
  } else {
    eq = v.find('=');
    if (eq == std::string::npos) return false;
    name = Trim(v.substr(0, eq));
  }
  value = Unquote(v.substr(eq + 1), why);
  return why.empty() && !name.empty() && !value.empty();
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
    const std::string raw = Trim(line.substr(eq + 1));
    const bool pair = key == "image" || key == "version-info";
    std::string why;
    std::string value = pair ? raw : Unquote(raw, why);
    if (!why.empty()) fail(why);
    if (value.empty()) fail("empty value for '" + key + "'");
    if (key != "image" && key != "version-info" && key != "sign-timestamp" && !seen.insert(key).second)
      fail("'" + key + "' given twice");
    // Keys whose value is a path, relative to the project file's folder.
    const std::pair<const char*, std::string*> paths[] = {
        {"stub", &p.build.stub},
        {"files", &p.build.fileList},
        {"resource-text", &p.build.resourceText},
        {"reference-library", &p.build.referenceLibrary},
        {"resource-library", &p.build.resourceLibrary},
        {"licence", &p.build.licence},
        {"icon", &p.build.face.icon},
        {"output", &p.build.output},
        {"sign-cert", &p.sign.cert},
        {"sign-key", &p.sign.key},
        {"sign-pkcs12", &p.sign.pkcs12},
        {"sign-ca", &p.sign.caFile},
        {"sign-timestamp-ca", &p.sign.timestampCa},
    };
    bool known = false;
    for (const auto& [k, field] : paths) {
      if (key == k) {
        *field = JoinPath(baseDir, value);
        known = true;
      }
    }
    if (known) continue;
    if (key == "image") {
      ImageSpec img;
      std::string file;
      if (!SplitPair(value, img.name, file, why)) fail(why.empty() ? "image wants NAME = FILE" : why);
      img.path = JoinPath(baseDir, file);
      p.build.images.push_back(img);
    } else if (key == "unsigned-tail") {
      if (!ParseYesNo(value, p.build.unsignedTail)) fail("unsigned-tail takes yes or no");
    } else if (key == "allow-outside-targets") {
      if (!ParseYesNo(value, p.build.allowOutsideTargets)) fail("allow-outside-targets takes yes or no");
    } else if (key == "version-info") {
      std::string name, text;
      if (!SplitPair(value, name, text, why)) fail(why.empty() ? "version-info wants KEY = VALUE" : why);
      try {
        p.build.face.versionInfo.push_back(ParseVersionOption(name + "=" + text));
      } catch (const PackError& e) {
        fail(e.what());
      }
    } else if (key == "sign-timestamp") {
      p.sign.timestampUrls.push_back(value);  // an address, not a path
    } else if (key == "code-page" || key == "text-encoding") {
      try {
        if (key == "code-page")
          p.build.codePage = ParseCodePage(value);
        else
          p.build.textEncoding = ParseTextEncoding(value);
      } catch (const PackError& e) {
        fail(e.what());
      }
    } else if (key == "sign-cert-sha1") {
      p.sign.certSha1 = value;  // a thumbprint, not a path
    } else if (key == "sign-cert-subject") {
      p.sign.certSubject = value;
    } else if (key == "sign-cert-store") {
      p.sign.certStore = value;
    } else if (key == "sign-machine-store") {
      if (!ParseYesNo(value, p.sign.machineStore)) fail("sign-machine-store takes yes or no");
    } else if (key == "sign-pass-env") {
      p.sign.passEnv = value;  // a variable's name, never the password
    } else {
      fail("unknown key '" + key + "'");
    }
  }
  return p;
}

Project LoadProject(const std::string& path) { return ParseProject(ReadFileText(path), path, DirName(path)); }

}  // namespace dariza::pack
