// The certificate table a signing tool appends is not of a size one can ask
// for, and a timestamp makes it vary from signing to signing, so the signer
// signs (with each timestamp authority in turn until one answers) and then
// fits the table it got, as `dariza-pack fit` does for any signer. The
// checks of the options, the files and the input are shared; osslsigncode
// (Linux) is driven here, signtool (Windows) in SignTool.cpp.
#include "sign/Signer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "core/Trailer.h"
#include "host/FileIo.h"
#include "host/PackError.h"
#include "host/Process.h"
#include "core/ResBundle.h"
#include "package/Inspect.h"
#include "package/LibraryCheck.h"
#include "package/PackageBuilder.h"
#include "pe/PeImage.h"
#include "sign/SignTool.h"
#include "sign/Trust.h"

namespace dariza::pack {

namespace {

// One osslsigncode signing of `input` into `output` per timestamp authority
// until one answers; without authorities, one signing without a timestamp.
// A failure that is not the timestamp's ends it.
SignResult OsslsigncodeSign(const SignOptions& o, const std::string& password, const std::string& input,
                            const std::string& output, const std::string& toolLog, std::ostream& log) {
  const bool pem = !o.cert.empty();
  SignResult r;
  std::vector<std::string> urls = o.timestampUrls;
  if (urls.empty()) urls.push_back("");
  std::string unanswered;
  bool done = false;
  for (const std::string& url : urls) {
    std::vector<std::string> args = {o.osslsigncode, "sign"};
    if (pem)
      args.insert(args.end(), {"-certs", o.cert, "-key", o.key});
    else
      args.insert(args.end(), {"-pkcs12", o.pkcs12});
    if (!password.empty()) args.insert(args.end(), {"-readpass", "/dev/fd/3"});
    if (!url.empty()) args.insert(args.end(), {"-ts", url});
    args.insert(args.end(), {"-h", "sha256", "-in", input, "-out", output});
    RemoveFile(output);
    const int rc = RunTool(args, toolLog, password);
    ++r.signings;
    if (rc < 0) throw PackError("cannot run " + o.osslsigncode + " (is osslsigncode installed?)");
    if (rc == 0) {
      r.timestampUrl = url;
      done = true;
      break;
    }
    const std::string out = ToolOutput(toolLog);
    std::string all;
    try {
      all = ReadFileText(toolLog);
    } catch (const PackError&) {
    }
    if (url.empty() || all.find("timestamping failed") == std::string::npos)
      throw PackError("osslsigncode sign failed: " + out);
    log << "timestamp authority " << url << " did not answer: " << out << "\n";
    unanswered += (unanswered.empty() ? "" : ", ") + url;
  }
  if (!done) throw PackError("no timestamp authority answered (" + unanswered + "); nothing was written");
  return r;
}

// osslsigncode signs from o.input into a file of its own (once per
// timestamp authority until one answers), then verifies the fitted file,
// the timestamp included, against this machine's roots and the private
// roots given (Trust.h).
SignResult SignWithOsslsigncode(const SignOptions& o, const std::string& password, int64_t inputSize,
                                std::vector<uint8_t>& fitted, std::ostream& log) {
  TempDir tmp;
  const std::string toolLog = tmp.File("tool.log");
  const std::string signedFile = tmp.File("signed.exe");
  const std::string fittedFile = tmp.File("fitted.exe");

  const std::string systemRoots = SystemRootsFile(std::getenv("SSL_CERT_FILE"));
  const std::string caFile = tmp.File("roots.pem");
  const std::string tsaCaFile = tmp.File("timestamp-roots.pem");
  WriteTrustBundle(caFile, systemRoots, o.caFile);
  WriteTrustBundle(tsaCaFile, systemRoots, o.timestampCa);

  SignResult r = OsslsigncodeSign(o, password, o.input, signedFile, toolLog, log);
  const int64_t signedSize = RegularFileSize(signedFile);
  if (signedSize < inputSize) throw PackError("osslsigncode produced no signed file");
  log << "signed" << (r.timestampUrl.empty() ? "" : ", timestamp from " + r.timestampUrl) << ": "
      << signedSize - inputSize << " bytes after the trailer\n";

  r.fit = FitSignedFile(ReadFileBytes(signedFile), "the signed package", fitted);
  PrintFit(r.fit, log);
  r.tail = r.fit.tail;
  WriteFileAtomic(fittedFile, fitted);

  const int rc = RunTool({o.osslsigncode, "verify", "-in", fittedFile, "-CAfile", caFile, "-TSA-CAfile", tsaCaFile},
                         toolLog);
  std::string report;
  try {
    report = ReadFileText(toolLog);
  } catch (const PackError&) {
  }
  // osslsigncode accepts a signature whose timestamp fails and says so only in
  // its report, so the report decides, the exit code only when it shows nothing.
  VerifyFailure failure = ReadVerifyReport(report, !r.timestampUrl.empty());
  if (failure.part != VerifyFailure::kNone || rc != 0)
    throw PackError(VerifyFailureMessage(failure, systemRoots, o.caFlag, o.timestampCaFlag, r.timestampUrl,
                                         ToolOutput(toolLog)));
  return r;
}

// The configured library goes into the package signed, with the same
// certificate and timestamp authority as the installer: application control
// (Smart App Control, DLL rules) refuses an unsigned library that the
// installer loads from its working folder. A library that is signed already
// (signed by the pipeline, built in with --resource-library) is kept as it
// is. `in` gets the package with the signed library block; false when there
// was nothing to sign. The signing tool's own trust check runs on the
// installer, signed with the same certificate right after.
bool SignLibraryBlock(const SignOptions& o, const std::string& program, const std::string& password, Package& in,
                      std::string& timestampUrl, std::ostream& log) {
  const PackageTrailer& t = in.trailer;
  if (t.LibrarySize <= 0) return false;
  const std::vector<uint8_t> library(in.file.begin() + t.LibraryOffset,
                                     in.file.begin() + t.LibraryOffset + t.LibrarySize);
  if (LibraryIsSigned(library.data(), library.size())) {
    log << "resource library: signed already, kept as it is\n";
    return false;
  }
  ResBundle before;
  if (!DecodeResBundle(library.data(), library.size(), before))
    throw PackError(o.input + ": the resource library carries no configuration to sign");
  SignResult r;
  std::vector<uint8_t> signedLibrary;
  if (o.tool == SigningTool::kSignTool) {
    signedLibrary = SignToolSign(o, program, library, "OstraRes.dll", r, log);
  } else {
    TempDir tmp;
    const std::string unsignedFile = tmp.File("OstraRes.dll");
    const std::string signedFile = tmp.File("OstraRes-signed.dll");
    WriteFileAtomic(unsignedFile, library);
    r = OsslsigncodeSign(o, password, unsignedFile, signedFile, tmp.File("tool.log"), log);
    signedLibrary = ReadFileBytes(signedFile);
  }
  ResBundle after;
  if (signedLibrary.size() <= library.size() || !LibraryIsSigned(signedLibrary.data(), signedLibrary.size()) ||
      !DecodeResBundle(signedLibrary.data(), signedLibrary.size(), after) || after.text != before.text ||
      after.images.size() != before.images.size())
    throw PackError("the signed resource library no longer holds its configuration in front of its signature");
  log << "resource library signed" << (r.timestampUrl.empty() ? "" : ", timestamp from " + r.timestampUrl) << ": "
      << library.size() << " bytes, " << signedLibrary.size() << " signed\n";
  timestampUrl = r.timestampUrl;
  in.file = WithLibraryBlock(in.file, t, in.trailerOffset, signedLibrary, o.input);
  const std::string why = LocateTrailer(in, true);
  if (!why.empty()) throw PackError(o.input + " with the signed library: " + why);
  return true;
}

}  // namespace

bool SignRequested(const SignOptions& o) {
  return !o.cert.empty() || !o.key.empty() || !o.pkcs12.empty() || !o.certSha1.empty() || !o.certSubject.empty() ||
         !o.certStore.empty() || o.machineStore;
}

SignResult SignPackage(const SignOptions& o, std::ostream& log) {
  if (o.input.empty() || o.output.empty()) throw PackError("sign needs --input and --output");
  const bool signtool = o.tool == SigningTool::kSignTool;
  const bool pem = !o.cert.empty() || !o.key.empty();
  if (signtool) {
    const std::string why = SignToolRefusal(o);
    if (!why.empty()) throw PackError(why);
  } else {
    if (!o.certSha1.empty() || !o.certSubject.empty() || !o.certStore.empty() || o.machineStore)
      throw PackError(
          "--cert-sha1, --cert-subject, --cert-store and --machine-store choose a certificate of the Windows "
          "certificate store for signtool on Windows; on Linux, give either --cert and --key, or --pkcs12");
    if (pem == !o.pkcs12.empty()) throw PackError("give either --cert and --key, or --pkcs12");
    if (pem && (o.cert.empty() || o.key.empty())) throw PackError("--cert and --key go together");
  }
  if (o.timestampUrls.empty() && !o.timestampCa.empty())
    throw PackError("a timestamp trust anchor without a timestamp authority (--timestamp URL)");
  for (const std::string& url : o.timestampUrls)
    if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0)
      throw PackError("timestamp authority '" + url + "' is not an http:// or https:// address");
  // The tools would block on a FIFO or read a device: every file they get is checked here first.
  for (const std::string* f : {&o.input, &o.cert, &o.key, &o.pkcs12, &o.caFile, &o.timestampCa})
    if (!f->empty()) RequireRegularFile(*f);
  CheckOutputPath(o.output, {o.input, o.cert, o.key, o.pkcs12, o.caFile, o.timestampCa});
  std::string program;
  if (signtool) {
    program = FindProgram(o.signtool);
    if (program.empty()) throw PackError(NoSignToolMessage(o.signtool));
  }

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
  why = CheckDigest(in);
  if (why.empty()) why = CheckLayout(in);
  if (!why.empty()) throw PackError(o.input + ": " + why);

  // The library first, then the installer over the package that holds it.
  SignOptions so = o;
  TempDir work;
  std::string libraryStamp;
  if (SignLibraryBlock(o, program, password, in, libraryStamp, log)) {
    so.input = work.File("with-signed-library.exe");
    WriteFileAtomic(so.input, in.file);
    // The authority that stamped the library is asked first for the installer.
    if (!libraryStamp.empty()) {
      so.timestampUrls.erase(std::find(so.timestampUrls.begin(), so.timestampUrls.end(), libraryStamp));
      so.timestampUrls.insert(so.timestampUrls.begin(), libraryStamp);
    }
  }
  const int64_t inputSize = int64_t(in.file.size());

  std::vector<uint8_t> fitted;
  SignResult r = signtool ? SignWithSignTool(so, program, in.file, fitted, log)
                          : SignWithOsslsigncode(so, password, inputSize, fitted, log);
  Package out;
  out.file = std::move(fitted);
  why = VerifyPackage(out);
  if (!why.empty()) throw PackError("the signed package fails its checks: " + why);
  WriteFileAtomic(o.output, out.file);
  return r;
}

}  // namespace dariza::pack
