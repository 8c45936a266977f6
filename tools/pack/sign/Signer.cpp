// The certificate table osslsigncode appends is not of a size one can ask
// for, so the signer adds one certificate of its own (a self-signed filler
// whose comment extension has a computed length), measures, and re-signs
// until the padding plus the table lands inside the installer's window.
#include "sign/Signer.h"

#include <cstdio>
#include <cstdlib>

#include "core/Trailer.h"
#include "host/FileIo.h"
#include "host/PackError.h"
#include "host/Process.h"
#include "package/Inspect.h"
#include "pe/PeImage.h"

namespace dariza::pack {

namespace {

constexpr int64_t kTargetTail = (kCertTableMin + kCertTableMax) / 2;  // 6,530
constexpr int kMaxSignings = 10;
constexpr size_t kFirstFiller = 64;

// The last lines of a tool's output: where OpenSSL and osslsigncode put the
// reason after their stack of details.
std::string ToolOutput(const std::string& file) {
  std::string s;
  try {
    s = ReadFileText(file);
  } catch (const PackError&) {
  }
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  size_t start = s.size();
  for (int lines = 0; lines < 4 && start != std::string::npos && start > 0; ++lines) start = s.rfind('\n', start - 1);
  if (start != std::string::npos && start < s.size()) s = s.substr(start + 1);
  for (char& c : s)
    if (c == '\n') c = ' ';
  return s;
}

}  // namespace

bool SignRequested(const SignOptions& o) { return !o.cert.empty() || !o.key.empty() || !o.pkcs12.empty(); }

SignResult SignPackage(const SignOptions& o, std::ostream& log) {
  if (o.input.empty() || o.output.empty()) throw PackError("sign needs --input and --output");
  const bool pem = !o.cert.empty() || !o.key.empty();
  if (pem == !o.pkcs12.empty()) throw PackError("give either --cert and --key, or --pkcs12");
  if (pem && (o.cert.empty() || o.key.empty())) throw PackError("--cert and --key go together");
  // The tools would block on a FIFO or read a device: every file they get is checked here first.
  for (const std::string* f : {&o.input, &o.cert, &o.key, &o.pkcs12, &o.caFile})
    if (!f->empty()) RequireRegularFile(*f);
  CheckOutputPath(o.output, {o.input, o.cert, o.key, o.pkcs12, o.caFile});

  std::string password;
  if (!o.passEnv.empty()) {
    const char* v = std::getenv(o.passEnv.c_str());
    if (!v) throw PackError("the environment variable " + o.passEnv + " (the key's password) is not set");
    password = v;
  }

  // The input must be an unsigned package whose trailer ends the file.
  Package in;
  in.file = ReadFileBytes(o.input);
  std::string why = LocateTrailer(in, true);
  if (!why.empty()) throw PackError(o.input + ": " + why);
  if (!in.bareTrailer)
    throw PackError(o.input + ": already has a tail after its trailer; sign a package built without --unsigned-tail");
  PeLayout pe;
  why = ReadPeLayout(in.file.data(), in.file.size(), pe);
  if (!why.empty()) throw PackError(o.input + ": " + why);
  if (pe.Directory(kDirSecurity).size != 0) throw PackError(o.input + ": already signed");
  const int64_t inputSize = int64_t(in.file.size());

  TempDir tmp;
  const std::string toolLog = tmp.File("tool.log");
  const std::string signedFile = tmp.File("signed.exe");
  const std::string filler = tmp.File("filler.pem");

  std::string caFile = o.caFile;
  if (caFile.empty() && pem) caFile = o.cert;
  if (caFile.empty()) {
    caFile = tmp.File("signer.pem");
    std::vector<std::string> args = {
        o.openssl, "pkcs12", "-in",  o.pkcs12,  "-clcerts",
        "-nokeys", "-out",   caFile, "-passin", o.passEnv.empty() ? "pass:" : "env:" + o.passEnv};
    if (RunTool(args, toolLog) != 0) {
      args.push_back("-legacy");
      if (RunTool(args, toolLog) != 0)
        throw PackError("cannot read the certificate from " + o.pkcs12 + ": " + ToolOutput(toolLog));
    }
  }

  auto sign = [&](bool withFiller) {
    std::vector<std::string> args = {o.osslsigncode, "sign"};
    if (pem)
      args.insert(args.end(), {"-certs", o.cert, "-key", o.key});
    else
      args.insert(args.end(), {"-pkcs12", o.pkcs12});
    if (!password.empty()) args.insert(args.end(), {"-readpass", "/dev/fd/3"});
    if (withFiller) args.insert(args.end(), {"-ac", filler});
    args.insert(args.end(), {"-h", "sha256", "-in", o.input, "-out", signedFile});
    RemoveFile(signedFile);
    int rc = RunTool(args, toolLog, password);
    if (rc < 0) throw PackError("cannot run " + o.osslsigncode + " (is osslsigncode installed?)");
    if (rc != 0) throw PackError("osslsigncode sign failed: " + ToolOutput(toolLog));
    int64_t size = RegularFileSize(signedFile);
    if (size < inputSize) throw PackError("osslsigncode produced no signed file");
    return size - inputSize;
  };
  auto makeFiller = [&](size_t commentBytes) {
    std::vector<std::string> args = {o.openssl,
                                     "req",
                                     "-x509",
                                     "-newkey",
                                     "ec",
                                     "-pkeyopt",
                                     "ec_paramgen_curve:prime256v1",
                                     "-nodes",
                                     "-keyout",
                                     tmp.File("filler.key"),
                                     "-out",
                                     filler,
                                     "-subj",
                                     "/CN=dariza-pack certificate table filler",
                                     "-days",
                                     "36500",
                                     "-addext",
                                     "nsComment=" + std::string(commentBytes, 'F')};
    if (RunTool(args, toolLog) != 0)
      throw PackError("openssl could not make the filler certificate: " + ToolOutput(toolLog));
  };

  SignResult r;
  int64_t tail = sign(false);
  r.signings = 1;
  log << "signed without filler: " << tail << " bytes after the trailer\n";
  if (tail > kCertTableMax)
    throw PackError(
        "the certificate table alone takes " + std::to_string(tail) +
        " bytes after the trailer, more than the 6,540 the installer allows; use a smaller certificate chain");
  size_t comment = kFirstFiller;
  while (tail < kCertTableMin || tail > kCertTableMax) {
    if (r.signings > kMaxSignings)
      throw PackError("cannot fit the certificate table into 6,520..6,540 bytes after " + std::to_string(kMaxSignings) +
                      " signings (last: " + std::to_string(tail) + ")");
    if (r.signings > 1) {
      int64_t next = int64_t(comment) + (kTargetTail - tail);
      if (next < 1) throw PackError("cannot fit the certificate table: the filler would have to shrink below one byte");
      comment = size_t(next);
    }
    makeFiller(comment);
    tail = sign(true);
    ++r.signings;
    r.fillerBytes = comment;
    log << "signed with a " << comment << "-byte filler comment: " << tail << " bytes after the trailer\n";
  }
  r.tail = tail;

  int rc = RunTool({o.osslsigncode, "verify", "-in", signedFile, "-CAfile", caFile}, toolLog);
  if (rc != 0) throw PackError("osslsigncode verify rejects the signed package: " + ToolOutput(toolLog));
  Package out;
  out.file = ReadFileBytes(signedFile);
  why = VerifyPackage(out);
  if (!why.empty()) throw PackError("the signed package fails its checks: " + why);
  WriteFileAtomic(o.output, out.file);
  return r;
}

}  // namespace dariza::pack
