// signtool signs once (from the store, a token or a PKCS#12 file without a
// password), then each timestamp authority is asked in turn through
// `signtool timestamp` until one answers: a token's PIN is asked for once,
// and a failure of signing is never mistaken for an authority that did not
// answer. Every step works on a copy in the builder's private folder; the
// output is written by the caller only when everything has held.
#include "sign/SignTool.h"

#include <cctype>

#include "host/FileIo.h"
#include "host/PackError.h"
#include "host/Process.h"
#include "pe/PeImage.h"

namespace dariza::pack {

namespace {

const char* kStoreOrFile =
    "a certificate from the certificate store (--cert-sha1 THUMBPRINT or --cert-subject NAME) or a PKCS#12 file "
    "without a password (--pkcs12 FILE)";

std::string Num(int64_t v) { return std::to_string(v); }

// The signed copy is the file signtool was given (the package or its
// library) with a certificate table after it: the same bytes but for the
// checksum and the security directory entry, then the zero padding to a
// multiple of 8.
void CheckSignedCopy(const std::vector<uint8_t>& input, const std::vector<uint8_t>& copy, const char* step) {
  const std::string what = std::string("signtool ") + step;
  PeLayout pe;
  if (copy.size() <= input.size() || !ReadPeLayout(copy.data(), copy.size(), pe).empty() ||
      pe.Directory(kDirSecurity).size == 0)
    throw PackError(what + " left no signed file");
  const DataDirectory table = pe.Directory(kDirSecurity);
  if (table.rva < input.size() || table.rva - input.size() >= 8 || uint64_t(table.rva) + table.size != copy.size())
    throw PackError(what + " put the certificate table at " + Num(table.rva) + " (" + Num(table.size) +
                    " bytes), not right after the file (" + Num(int64_t(input.size())) + " bytes)");
  const size_t checksum = pe.optional + kOptCheckSum;
  const size_t entry = pe.DirectoryPos(kDirSecurity);
  for (size_t i = 0; i < copy.size() && i < table.rva; ++i) {
    const bool mayChange = (i >= checksum && i < checksum + 4) || (i >= entry && i < entry + kDirectoryEntrySize);
    const uint8_t want = i < input.size() ? input[i] : 0;
    if (!mayChange && copy[i] != want)
      throw PackError(what + " changed the file itself (at offset " + Num(int64_t(i)) +
                      "), not only its signature; nothing was written");
  }
}

std::string Failed(const std::string& step, int rc, const std::string& logFile) {
  const std::string out = ToolOutput(logFile);
  return "signtool " + step + " failed (exit code " + Num(rc) + ")" + (out.empty() ? "" : ": " + out);
}

}  // namespace

std::string ToolOutput(const std::string& file) {
  std::string raw, s;
  try {
    raw = ReadFileText(file);
  } catch (const PackError&) {
  }
  // Windows tools end their lines with CR LF.
  for (size_t i = 0; i < raw.size(); ++i)
    if (!(raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n')) s += raw[i] == '\r' ? '\n' : raw[i];
  while (!s.empty() && s.back() == '\n') s.pop_back();
  size_t start = s.size();
  for (int lines = 0; lines < 4 && start != std::string::npos && start > 0; ++lines) start = s.rfind('\n', start - 1);
  if (start != std::string::npos && start < s.size()) s = s.substr(start + 1);
  for (char& c : s)
    if (c == '\n') c = ' ';
  return s;
}

std::string NormalThumbprint(const std::string& given) {
  std::string hex;
  for (char c : given) {
    if (c == ' ' || c == ':') continue;
    if (!std::isxdigit(static_cast<unsigned char>(c))) return "";
    hex += char(std::toupper(static_cast<unsigned char>(c)));
  }
  return hex.size() == 40 ? hex : "";
}

std::string SignToolRefusal(const SignOptions& o) {
  const bool store = !o.certSha1.empty() || !o.certSubject.empty();
  const bool where = !o.certStore.empty() || o.machineStore;
  if (!o.cert.empty() || !o.key.empty())
    return std::string("a PEM certificate and key (--cert, --key) are for osslsigncode on Linux; on Windows, sign "
                       "with ") +
           kStoreOrFile;
  if (!o.pkcs12.empty() && !o.passEnv.empty())
    return "a PKCS#12 file with a password is not signed on Windows: signtool takes the password only on its "
           "command line, where other programs can read it. Import " +
           o.pkcs12 +
           " into the certificate store (certutil -user -importPFX FILE asks for the password) and sign with "
           "--cert-sha1 THUMBPRINT, or sign in the pipeline and then run dariza-pack fit";
  if (store && !o.pkcs12.empty())
    return "give either a certificate from the store (--cert-sha1, --cert-subject) or --pkcs12, not both";
  if (where && !store)
    return "--cert-store and --machine-store say where --cert-sha1 or --cert-subject looks: give one of them";
  if (!store && o.pkcs12.empty()) return std::string("give ") + kStoreOrFile;
  if (!o.passEnv.empty())
    return "a password (--pass-env) belongs to a PKCS#12 file: a certificate from the store needs none (a token "
           "asks for its PIN itself)";
  if (!o.certSha1.empty() && NormalThumbprint(o.certSha1).empty())
    return "--cert-sha1 '" + o.certSha1 + "' is not a certificate's SHA-1 thumbprint (40 hexadecimal digits)";
  if (!o.caFile.empty() || !o.timestampCa.empty())
    return "a trust anchor file (--ca-file, --timestamp-ca) is for osslsigncode's check on Linux; on Windows, "
           "signtool verify /pa checks the signature and its timestamp against this machine's trusted roots (put "
           "the root into the certificate store)";
  return "";
}

std::string NoSignToolMessage(const std::string& name) {
  return name + ".exe is not on the path (no absolute folder of PATH holds it): sign the installer with the "
                "pipeline's signing tool, then run dariza-pack fit --input SIGNED --output FILE; nothing was written";
}

std::vector<std::string> SignToolSignArguments(const SignOptions& o, const std::string& program,
                                               const std::string& file) {
  std::vector<std::string> a = {program, "sign", "/fd", "sha256"};
  if (!o.pkcs12.empty()) {
    a.insert(a.end(), {"/f", o.pkcs12});
  } else {
    if (!o.certStore.empty()) a.insert(a.end(), {"/s", o.certStore});
    if (o.machineStore) a.push_back("/sm");
    if (!o.certSha1.empty()) a.insert(a.end(), {"/sha1", NormalThumbprint(o.certSha1)});
    // A subject alone can match several certificates (a renewed one beside
    // the one it replaces): /a lets signtool take the one valid longest
    // instead of failing.
    if (!o.certSubject.empty()) a.insert(a.end(), {"/a", "/n", o.certSubject});
  }
  a.push_back(file);
  return a;
}

std::vector<std::string> SignToolTimestampArguments(const std::string& program, const std::string& url,
                                                    const std::string& file) {
  return {program, "timestamp", "/tr", url, "/td", "sha256", file};
}

std::vector<std::string> SignToolVerifyArguments(const std::string& program, const std::string& file) {
  return {program, "verify", "/pa", file};
}

std::vector<uint8_t> SignToolSign(const SignOptions& o, const std::string& program, const std::vector<uint8_t>& input,
                                  const std::string& workName, SignResult& r, std::ostream& log) {
  TempDir tmp;
  const std::string toolLog = tmp.File("signtool.log");
  const std::string work = tmp.File(workName);
  WriteFileAtomic(work, input);

  int rc = RunTool(SignToolSignArguments(o, program, work), toolLog);
  ++r.signings;
  if (rc < 0) throw PackError("cannot run " + program);
  if (rc != 0) throw PackError(Failed("sign", rc, toolLog));
  const std::vector<uint8_t> signedCopy = ReadFileBytes(work);
  CheckSignedCopy(input, signedCopy, "sign");

  std::string unanswered;
  for (const std::string& url : o.timestampUrls) {
    // Each authority gets the file as signtool signed it.
    if (!unanswered.empty()) WriteFileAtomic(work, signedCopy);
    rc = RunTool(SignToolTimestampArguments(program, url, work), toolLog);
    if (rc < 0) throw PackError("cannot run " + program);
    if (rc == 0) {
      r.timestampUrl = url;
      break;
    }
    log << "timestamp authority " << url << " did not answer: " << ToolOutput(toolLog) << "\n";
    unanswered += (unanswered.empty() ? "" : ", ") + url;
  }
  if (!o.timestampUrls.empty() && r.timestampUrl.empty())
    throw PackError("no timestamp authority answered (" + unanswered + "); nothing was written");
  if (r.timestampUrl.empty()) return signedCopy;
  std::vector<uint8_t> stamped = ReadFileBytes(work);
  CheckSignedCopy(input, stamped, "timestamp");
  return stamped;
}

SignResult SignWithSignTool(const SignOptions& o, const std::string& program, const std::vector<uint8_t>& input,
                            std::vector<uint8_t>& fitted, std::ostream& log) {
  TempDir tmp;
  const std::string toolLog = tmp.File("signtool.log");
  const std::string fittedFile = tmp.File("fitted.exe");
  SignResult r;
  const std::vector<uint8_t> signedFile = SignToolSign(o, program, input, "signing.exe", r, log);
  log << "signed" << (r.timestampUrl.empty() ? "" : ", timestamp from " + r.timestampUrl) << ": "
      << int64_t(signedFile.size()) - int64_t(input.size()) << " bytes after the trailer\n";

  r.fit = FitSignedFile(signedFile, "the signed package", fitted);
  PrintFit(r.fit, log);
  r.tail = r.fit.tail;
  if (!r.timestampUrl.empty() && (r.fit.signatures.empty() || r.fit.signatures[0].timestamp != "RFC 3161"))
    throw PackError("signtool timestamp succeeded with " + r.timestampUrl +
                    ", but the signature carries no RFC 3161 timestamp");
  WriteFileAtomic(fittedFile, fitted);
  const int rc = RunTool(SignToolVerifyArguments(program, fittedFile), toolLog);
  if (rc != 0) throw PackError("signtool verify /pa rejects the signed package: " + ToolOutput(toolLog));
  return r;
}

}  // namespace dariza::pack
