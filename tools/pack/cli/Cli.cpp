// The commands of dariza-pack: their option parsing, their handlers and the
// one table (`kCommands`, at the end) that the usage, the dispatch and the
// help come from.
#include "cli/Cli.h"

#include <algorithm>
#include <map>
#include <set>

#include "cli/Project.h"
#include "core/ResBundle.h"
#include "host/FileIo.h"
#include "host/NewFiles.h"
#include "host/PackError.h"
#include "package/BuiltIn.h"
#include "package/Extract.h"
#include "package/FileList.h"
#include "package/Inspect.h"
#include "package/LibraryCheck.h"
#include "package/PackageBuilder.h"
#include "package/Progress.h"
#include "package/ResLibrary.h"
#include "package/ResourceKeys.h"
#include "package/Version.h"
#include "pe/StubFace.h"
#include "sign/CertTable.h"
#include "sign/Fit.h"
#include "sign/SignTool.h"
#include "sign/Signer.h"
#include "starter/Starter.h"
#include "text/AnsiCodec.h"
#include "text/TextInput.h"

namespace dariza::pack {

namespace {

const char* kBuildHelp =
    "usage: dariza-pack build [--stub FILE] --files LIST\n"
    "           (--resource-text FILE [--image NAME=FILE]... [--reference-library FILE]\n"
    "            | --resource-library FILE)\n"
    "           [--licence FILE] [--icon FILE.ico] [--version-info KEY=VALUE]...\n"
    "           [--unsigned-tail | SIGNING] [--allow-outside-targets] [--quiet]\n"
    "           [--code-page N] [--text-encoding utf-8|ansi] --output FILE\n"
    "       dariza-pack build --project FILE [--quiet]\n"
    "\n"
    "  --stub FILE               the installer program image (default: the built-in setup.exe)\n"
    "  --files LIST              the file list: source<TAB>target[<TAB>/AUTORUN /CORE /SETTINGS]\n"
    "  --resource-text FILE      make the resource library from the reference library, this text\n"
    "  --image NAME=FILE         ... and this .bmp under NAME (repeatable)\n"
    "  --reference-library FILE  the unconfigured OstraRes.dll (default: the built-in one)\n"
    "  --resource-library FILE   a ready resource library, used byte for byte\n"
    "  --licence FILE            the licence text shown by the wizard\n"
    "  --icon FILE.ico           the installer's icon, in place of the stub's\n"
    "  --version-info KEY=VALUE  a version field (repeatable): ProductName, ProductVersion (four\n"
    "                            numbers, also the numeric version), FileVersion, CompanyName,\n"
    "                            FileDescription, LegalCopyright, OriginalFilename\n"
    "  --unsigned-tail           append the 6,520-byte reserved tail (unsigned development build)\n"
    "  --allow-outside-targets   accept targets outside \"$setupdir\" and \"$windows\" (absolute, UNC, \"..\")\n"
    "  --code-page N             the ANSI code page of the package's names and texts (default 1252;\n"
    "                            874, 932, 936, 949, 950, 1250-1258): the Windows it is meant for\n"
    "  --text-encoding E         read the file list, resource text, licence and image names as\n"
    "                            utf-8 (converted to the code page) or ansi (bytes already in it);\n"
    "                            default: utf-8 when a file is well-formed UTF-8, else ansi\n"
    "  --output FILE             the installer to write (missing folders on its way are made)\n"
    "  --quiet                   no progress on standard error while the payload compresses\n"
    "  --project FILE            take all of the above from a project file\n"
    "SIGNING (instead of --unsigned-tail):\n"
    "  --sign-cert PEM --sign-key PEM | --sign-pkcs12 FILE\n"
    "  --sign-pass-env VAR       the key's password is in environment variable VAR\n"
    "  --sign-ca FILE            a private root of the signer's chain, trusted by the final check\n"
    "                            beside this machine's roots (SSL_CERT_FILE or the system bundle)\n"
    "  --sign-timestamp URL      RFC 3161 timestamp authority (repeatable: tried in order)\n"
    "  --sign-timestamp-ca FILE  a private root of the timestamp authority's chain, the same way\n"
    "  --sign-cert-sha1 THUMBPRINT, --sign-cert-subject NAME, --sign-cert-store STORE,\n"
    "  --sign-machine-store      on Windows: a certificate from the store, through signtool\n";

const char* kListHelp = "usage: dariza-pack list FILE\n\nShows the trailer's fields and one row per payload entry.\n";
const char* kVerifyHelp =
    "usage: dariza-pack verify FILE\n\n"
    "Checks every block against the builder's digest, every offset and size, decodes the\n"
    "payload, checks the directory and the tail after the trailer (and the certificate\n"
    "table of a signed file). Lists the signatures it finds (signer, digest, timestamp),\n"
    "then prints \"OK\" or \"FAILED: <reason>\"; exit code 0 or 1. Before \"OK\", a\n"
    "warning for each caption line and message the wizard shows and the resource text\n"
    "lacks, and for a signed installer whose resource library is unsigned or whose\n"
    "version information still names it \"Setup\".\n";
const char* kExtractHelp =
    "usage: dariza-pack extract FILE --output DIR\n\n"
    "Writes the payload files into DIR: \"$setupdir\" becomes DIR/setupdir, \"$windows\"\n"
    "DIR/windows. Names that would leave DIR are refused.\n";
const char* kSignHelp =
    "usage: dariza-pack sign --input FILE --output FILE (--cert PEM --key PEM | --pkcs12 FILE)\n"
    "           [--pass-env VAR] [--ca-file FILE] [--timestamp URL]... [--timestamp-ca FILE]\n"
    "       dariza-pack sign --input FILE --output FILE             (dariza-pack.exe on Windows)\n"
    "           ([--cert-sha1 THUMBPRINT] [--cert-subject NAME] [--cert-store STORE]\n"
    "            [--machine-store] | --pkcs12 FILE) [--timestamp URL]...\n\n"
    "Signs a package built without --unsigned-tail (its resource library first, unless it\n"
    "is signed already), with an RFC 3161 timestamp from the first --timestamp authority\n"
    "that answers, and sizes the certificate table (as fit does) so that 6,520..6,540\n"
    "bytes follow the trailer. On Linux it signs through\n"
    "osslsigncode; the password is read from the environment variable VAR, never from the\n"
    "command line. The final check trusts this machine's roots (SSL_CERT_FILE, else the\n"
    "system's bundle) and the private roots --ca-file (the signer's) and --timestamp-ca\n"
    "(the timestamp authority's) add. On Windows it signs through signtool.exe from PATH,\n"
    "with a certificate from the certificate store (or a token) chosen by thumbprint or\n"
    "subject (in STORE, default My; --machine-store: the machine's, not the user's), or\n"
    "with a PKCS#12 file that has no password; without signtool, sign with the pipeline's\n"
    "tool and run fit.\n";
const char* kFitHelp =
    "usage: dariza-pack fit --input FILE --output FILE\n\n"
    "Takes an installer signed by any Authenticode tool (built without --unsigned-tail)\n"
    "and sizes its certificate table so that 6,520..6,540 bytes follow the trailer,\n"
    "keeping every signature, nested signature and timestamp valid: only the checksum,\n"
    "the security directory entry and the signature's unauthenticated parts change.\n"
    "A table too large loses the certificates verification does not need (each one\n"
    "is reported); one that cannot fit is refused with the byte counts.\n";
const char* kLibraryHelp =
    "usage: dariza-pack library --resource-text FILE [--image NAME=FILE]...\n"
    "           [--reference-library FILE] [--code-page N] [--text-encoding utf-8|ansi] --output FILE\n\n"
    "Writes a configured resource library (the reference library with the text and images).\n"
    "To sign it with the pipeline's tool: sign this file, then build with\n"
    "--resource-library SIGNED.dll, which takes it as it is.\n";
const char* kNewHelp =
    "usage: dariza-pack new FOLDER\n\n"
    "Writes a new product's project into FOLDER, which is made when missing and must\n"
    "otherwise be empty: setup.project, files.lst, resource.txt (every caption, message\n"
    "and setting, each with a note), licence.txt and readme.txt (a stand-in for the\n"
    "product's files). It builds and installs as it is:\n"
    "  dariza-pack build --project FOLDER/setup.project\n";

struct UsageError : PackError {
  using PackError::PackError;
};

struct Parsed {
  std::map<std::string, std::vector<std::string>> opts;
  std::vector<std::string> positional;
  bool help = false;

  bool Has(const std::string& k) const { return opts.count(k) != 0; }
  std::string Get(const std::string& k) const {
    auto it = opts.find(k);
    return it == opts.end() ? "" : it->second.back();
  }
  std::vector<std::string> All(const std::string& k) const {
    auto it = opts.find(k);
    return it == opts.end() ? std::vector<std::string>{} : it->second;
  }
};

// `valued` options take a value ("--x V" or "--x=V"), `flags` none;
// only options in `repeatable` may be given more than once.
Parsed Parse(const std::vector<std::string>& args, const std::set<std::string>& valued,
             const std::set<std::string>& flags, const std::set<std::string>& repeatable = {}) {
  Parsed p;
  for (size_t i = 1; i < args.size(); ++i) {
    std::string a = args[i];
    if (a == "--help" || a == "-h") {
      p.help = true;
      continue;
    }
    if (a.rfind("--", 0) != 0) {
      p.positional.push_back(a);
      continue;
    }
    std::string value;
    bool inlineValue = false;
    size_t eq = a.find('=');
    if (eq != std::string::npos) {
      value = a.substr(eq + 1);
      a = a.substr(0, eq);
      inlineValue = true;
    }
    if (flags.count(a)) {
      if (inlineValue) throw UsageError(a + " takes no value");
      p.opts[a].push_back("");
    } else if (valued.count(a)) {
      if (!inlineValue) {
        if (i + 1 >= args.size()) throw UsageError(a + " needs a value");
        value = args[++i];
      }
      p.opts[a].push_back(value);
    } else {
      throw UsageError("unknown option " + a + " for '" + args[0] + "'");
    }
    if (p.opts[a].size() > 1 && !repeatable.count(a)) throw UsageError(a + " given twice");
  }
  return p;
}

std::string OnePositional(const Parsed& p, const char* what) {
  if (p.positional.size() != 1) throw UsageError(std::string("expected exactly one ") + what);
  return p.positional[0];
}

void PrintBuilt(const BuildSummary& s, const std::string& output, std::ostream& out) {
  out << NormalPath(output) << ": " << s.entries << (s.entries == 1 ? " entry" : " entries") << ", archive "
      << s.trailer.UnpackedSize << " bytes, payload block " << s.trailer.PayloadSize << " bytes, library "
      << s.trailer.LibrarySize << " bytes, licence " << s.trailer.TextLength << " bytes, " << s.fileSize
      << " bytes in all\n";
}

// On the error stream, so a build script's log shows it beside the errors.
void PrintWarnings(const std::vector<std::string>& warnings, const char* command, std::ostream& err) {
  for (const std::string& w : warnings) err << "dariza-pack " << command << ": warning: " << w << "\n";
}

void PrintSigned(const SignResult& r, const std::string& output, std::ostream& out) {
  out << NormalPath(output) << ": signed" << (r.timestampUrl.empty() ? "" : " and timestamped") << ", " << r.tail
      << " bytes after the trailer\n";
}

// The files a build reads besides those of BuildOptions: its output must be
// none of them either.
void AddGuardedInputs(const std::string& project, const SignOptions& sign, BuildOptions& b) {
  for (const std::string* f : {&project, &sign.cert, &sign.key, &sign.pkcs12, &sign.caFile, &sign.timestampCa})
    if (!f->empty()) b.otherInputs.push_back(*f);
}

int Build(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, const Console& console) {
  Parsed p = Parse(
      args,
      {"--stub", "--files", "--resource-text", "--image", "--reference-library", "--resource-library", "--licence",
       "--output", "--project", "--sign-cert", "--sign-key", "--sign-pkcs12", "--sign-pass-env", "--sign-ca",
       "--sign-timestamp", "--sign-timestamp-ca", "--sign-cert-sha1", "--sign-cert-subject", "--sign-cert-store",
       "--icon", "--version-info", "--code-page", "--text-encoding"},
      {"--unsigned-tail", "--allow-outside-targets", "--quiet", "--sign-machine-store"},
      {"--image", "--version-info", "--sign-timestamp"});
  if (p.help) {
    out << kBuildHelp;
    return 0;
  }
  if (!p.positional.empty()) throw UsageError("unexpected argument " + p.positional[0]);
  Project proj;
  if (p.Has("--project")) {
    if (p.opts.size() != (p.Has("--quiet") ? 2u : 1u))
      throw UsageError("--project takes no other option but --quiet; put everything in the project file");
    proj = LoadProject(p.Get("--project"));
  } else {
    BuildOptions& b = proj.build;
    b.stub = p.Get("--stub");
    b.fileList = p.Get("--files");
    b.resourceText = p.Get("--resource-text");
    for (const std::string& img : p.All("--image")) b.images.push_back(ParseImageOption(img));
    b.referenceLibrary = p.Get("--reference-library");
    b.resourceLibrary = p.Get("--resource-library");
    b.licence = p.Get("--licence");
    b.unsignedTail = p.Has("--unsigned-tail");
    b.allowOutsideTargets = p.Has("--allow-outside-targets");
    b.output = p.Get("--output");
    b.face.icon = p.Get("--icon");
    for (const std::string& v : p.All("--version-info")) b.face.versionInfo.push_back(ParseVersionOption(v));
    if (p.Has("--code-page")) b.codePage = ParseCodePage(p.Get("--code-page"));
    if (p.Has("--text-encoding")) b.textEncoding = ParseTextEncoding(p.Get("--text-encoding"));
    proj.sign.cert = p.Get("--sign-cert");
    proj.sign.key = p.Get("--sign-key");
    proj.sign.pkcs12 = p.Get("--sign-pkcs12");
    proj.sign.passEnv = p.Get("--sign-pass-env");
    proj.sign.caFile = p.Get("--sign-ca");
    proj.sign.timestampUrls = p.All("--sign-timestamp");
    proj.sign.timestampCa = p.Get("--sign-timestamp-ca");
    proj.sign.certSha1 = p.Get("--sign-cert-sha1");
    proj.sign.certSubject = p.Get("--sign-cert-subject");
    proj.sign.certStore = p.Get("--sign-cert-store");
    proj.sign.machineStore = p.Has("--sign-machine-store");
    // A required option missing is a usage error, as with every command (a
    // project file that lacks a key is a faulty input instead).
    if (b.output.empty()) throw UsageError("no output given (--output)");
    if (b.fileList.empty()) throw UsageError("no file list given (--files)");
    if (b.resourceText.empty() == b.resourceLibrary.empty())
      throw UsageError("give exactly one of --resource-text and --resource-library");
  }
  BuildOptions b = proj.build;
  b.notices = &err;
  AddGuardedInputs(p.Get("--project"), proj.sign, b);
  CompressionProgress progress(err, p.Has("--quiet")     ? ProgressStyle::kQuiet
                                    : console.errTerminal ? ProgressStyle::kBar
                                                          : ProgressStyle::kLines);
  b.progress = &progress;
  if (!SignRequested(proj.sign)) {
    if (!proj.sign.passEnv.empty() || !proj.sign.caFile.empty() || !proj.sign.timestampUrls.empty() ||
        !proj.sign.timestampCa.empty())
      throw UsageError("a signing password, timestamp or trust anchor without a certificate to sign with");
    if (b.output.empty()) throw PackError("no output given (--output)");
    OutputFolders folders(b.output);
    BuildSummary s = BuildPackage(b);
    folders.Keep();
    PrintBuilt(s, b.output, out);
    PrintWarnings(s.warnings, "build", err);
    return 0;
  }
  if (b.unsignedTail) throw UsageError("a signed build has no unsigned tail: drop --unsigned-tail");
  if (b.output.empty()) throw UsageError("no output given (--output)");
  OutputFolders folders(b.output);
  TempDir tmp;
  const std::string finalOutput = b.output;
  b.finalOutput = finalOutput;
  b.output = tmp.File("unsigned.exe");
  BuildSummary s = BuildPackage(b);
  PrintBuilt(s, b.output, err);
  PrintWarnings(s.warnings, "build", err);
  SignOptions so = proj.sign;
  so.caFlag = p.Has("--project") ? "\"sign-ca = FILE\" in the project file" : "--sign-ca FILE";
  so.timestampCaFlag =
      p.Has("--project") ? "\"sign-timestamp-ca = FILE\" in the project file" : "--sign-timestamp-ca FILE";
  so.input = b.output;
  so.output = finalOutput;
  SignResult r = SignPackage(so, err);
  folders.Keep();
  PrintSigned(r, finalOutput, out);
  return 0;
}

int List(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, const Console&) {
  Parsed p = Parse(args, {}, {});
  if (p.help) {
    out << kListHelp;
    return 0;
  }
  const std::string path = OnePositional(p, "installer file");
  Package pkg;
  pkg.file = ReadFileBytes(path);
  std::string why = ReadPackageForListing(pkg);
  if (pkg.trailerOffset >= 0) PrintListing(pkg, out);
  if (!why.empty()) {
    err << "dariza-pack: " << path << ": " << Printable(why) << "\n";
    return 1;
  }
  return 0;
}

// The resource text of a verified package's library.
std::string LibraryText(const Package& pkg) {
  ResBundle b;
  DecodeResBundle(pkg.file.data() + pkg.trailer.LibraryOffset, size_t(pkg.trailer.LibrarySize), b);
  return b.text;
}

int Verify(const std::vector<std::string>& args, std::ostream& out, std::ostream&, const Console&) {
  Parsed p = Parse(args, {}, {});
  if (p.help) {
    out << kVerifyHelp;
    return 0;
  }
  const std::string path = OnePositional(p, "installer file");
  Package pkg;
  try {
    pkg.file = ReadFileBytes(path);
  } catch (const PackError& e) {
    out << "FAILED: " << e.what() << "\n";
    return 1;
  }
  std::string why = VerifyPackage(pkg);
  // The signatures of a signed file, whatever the verdict.
  CertTable table;
  std::string unreadable = ReadCertTable(pkg.file, table);
  if (table.present) {
    std::vector<SignatureInfo> signatures;
    if (unreadable.empty()) unreadable = ReadSignatures(pkg.file, signatures);
    for (const SignatureInfo& s : signatures) out << Printable(DescribeSignature(s)) << "\n";
    if (!unreadable.empty()) out << "signatures: " << Printable(unreadable) << "\n";
    if (table.strayBytes)
      out << "signature record: " << table.strayBytes
          << " bytes after the signature besides its alignment (Windows with EnableCertPaddingCheck takes the file "
             "as unsigned; fit drops them)\n";
  }
  if (!why.empty()) {
    out << "FAILED: " << Printable(why) << "\n";
    return 1;
  }
  const int64_t tail = int64_t(pkg.file.size()) - pkg.trailerOffset - int64_t(kTrailerSize);
  out << NormalPath(path) << ": " << pkg.entries.size() << (pkg.entries.size() == 1 ? " entry, " : " entries, ")
      << pkg.trailer.UnpackedSize << " bytes unpacked, " << tail
      << " bytes after the trailer, "
      << (pkg.digest == DigestState::kValid          ? "every block as its digest records it"
          : pkg.digest == DigestState::kLaterVersion ? "a digest of a later builder, not checked"
                                                     : "no digest of the blocks recorded, not checked against one")
      << "\n";
  // What application control and the administrator prompt see of a signed
  // installer: whether the library it loads from its working folder is
  // signed too, and whether the prompt names the product or "Setup".
  const bool librarySigned =
      LibraryIsSigned(pkg.file.data() + pkg.trailer.LibraryOffset, size_t(pkg.trailer.LibrarySize));
  out << "resource library: " << (librarySigned ? "signed" : "not signed") << "\n";
  if (table.present && !librarySigned)
    out << "warning: the installer is signed, but its resource library is not: Smart App Control and application "
           "control policies with DLL rules may refuse to load it from the working folder, and the run ends with "
           "exit code 1 (sign with dariza-pack sign, which signs the library first, or sign the library made by "
           "dariza-pack library and build with --resource-library)\n";
  if (table.present) {
    const std::vector<std::string> neutral = NeutralFaceFields(pkg.file);
    if (!neutral.empty()) {
      out << "warning: the installer is signed, but its version information still has";
      for (size_t i = 0; i < neutral.size(); ++i) out << (i ? ", " : " ") << neutral[i];
      out << ": the administrator prompt names the program by its FileDescription (set FileDescription, "
             "ProductName and CompanyName with --version-info)\n";
    }
  }
  // Accepted, but worth knowing before the file is shipped.
  for (const std::string& w :
       LibraryWarnings(pkg.file.data() + pkg.trailer.LibraryOffset, size_t(pkg.trailer.LibrarySize)))
    out << "warning: " << w << "\n";
  // Sound, but the wizard would show a component's name or nothing where a
  // text belongs.
  const AnsiCodec& codec = AnsiCodec::Get(pkg.codePage);
  for (const std::string& w : MissingTextWarnings(LibraryText(pkg), {pkg.trailer.TextLength > 0}, codec.Page()))
    out << "warning: " << Printable(ShowAnsi(w, codec)) << "\n";
  out << "OK\n";
  return 0;
}

int Extract(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, const Console&) {
  Parsed p = Parse(args, {"--output"}, {});
  if (p.help) {
    out << kExtractHelp;
    return 0;
  }
  const std::string path = OnePositional(p, "installer file");
  if (!p.Has("--output")) throw UsageError("extract needs --output DIR");
  CheckOutputFolder(p.Get("--output"));
  Package pkg;
  pkg.file = ReadFileBytes(path);
  std::string why = ReadPackageForListing(pkg);
  if (!why.empty()) {
    err << "dariza-pack: " << path << ": " << Printable(why) << "\n";
    return 1;
  }
  ExtractPackage(pkg, p.Get("--output"), path, out);
  return 0;
}

int Sign(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, const Console&) {
  Parsed p = Parse(args,
                   {"--input", "--output", "--cert", "--key", "--pkcs12", "--pass-env", "--ca-file", "--timestamp",
                    "--timestamp-ca", "--cert-sha1", "--cert-subject", "--cert-store"},
                   {"--machine-store"}, {"--timestamp"});
  if (p.help) {
    out << kSignHelp;
    return 0;
  }
  if (!p.positional.empty()) throw UsageError("unexpected argument " + p.positional[0]);
  SignOptions o;
  o.input = p.Get("--input");
  o.output = p.Get("--output");
  o.cert = p.Get("--cert");
  o.key = p.Get("--key");
  o.pkcs12 = p.Get("--pkcs12");
  o.passEnv = p.Get("--pass-env");
  o.caFile = p.Get("--ca-file");
  o.timestampUrls = p.All("--timestamp");
  o.timestampCa = p.Get("--timestamp-ca");
  o.certSha1 = p.Get("--cert-sha1");
  o.certSubject = p.Get("--cert-subject");
  o.certStore = p.Get("--cert-store");
  o.machineStore = p.Has("--machine-store");
  if (o.input.empty() || o.output.empty()) throw UsageError("sign needs --input and --output");
  if (!SignRequested(o))
    throw UsageError(o.tool == SigningTool::kSignTool ? SignToolRefusal(o)
                                                      : std::string("give either --cert and --key, or --pkcs12"));
  if (o.tool == SigningTool::kOsslsigncode && o.pkcs12.empty() && (o.cert.empty() || o.key.empty()))
    throw UsageError("--cert and --key go together");
  SignResult r = SignPackage(o, err);
  PrintSigned(r, o.output, out);
  return 0;
}

int Fit(const std::vector<std::string>& args, std::ostream& out, std::ostream&, const Console&) {
  Parsed p = Parse(args, {"--input", "--output"}, {});
  if (p.help) {
    out << kFitHelp;
    return 0;
  }
  if (!p.positional.empty()) throw UsageError("unexpected argument " + p.positional[0]);
  FitOptions o;
  o.input = p.Get("--input");
  o.output = p.Get("--output");
  if (o.input.empty() || o.output.empty()) throw UsageError("fit needs --input and --output");
  FitPackage(o, out);
  return 0;
}

int Library(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, const Console&) {
  Parsed p = Parse(args, {"--resource-text", "--image", "--reference-library", "--output", "--code-page", "--text-encoding"},
                   {}, {"--image"});
  if (p.help) {
    out << kLibraryHelp;
    return 0;
  }
  if (!p.positional.empty()) throw UsageError("unexpected argument " + p.positional[0]);
  if (!p.Has("--resource-text") || !p.Has("--output")) throw UsageError("library needs --resource-text and --output");
  std::vector<ImageSpec> images;
  for (const std::string& img : p.All("--image")) images.push_back(ParseImageOption(img));
  const std::string given = p.Get("--reference-library");
  std::vector<std::string> inputs = {ReferenceLibraryInputPath(given), p.Get("--resource-text")};
  for (const ImageSpec& img : images) inputs.push_back(img.path);
  CheckOutputPath(p.Get("--output"), inputs);
  TextReading reading;
  if (p.Has("--code-page")) reading.codePage = ParseCodePage(p.Get("--code-page"));
  if (p.Has("--text-encoding")) reading.encoding = ParseTextEncoding(p.Get("--text-encoding"));
  reading.notices = &err;
  LoadedImage ref = LoadReferenceLibrary(given);
  std::vector<uint8_t> dll =
      MakeResourceLibrary(std::move(ref.bytes), ref.name, p.Get("--resource-text"), images, false, reading);
  WriteFileAtomic(p.Get("--output"), dll);
  out << p.Get("--output") << ": " << dll.size() << " bytes\n";
  return 0;
}

int New(const std::vector<std::string>& args, std::ostream& out, std::ostream&, const Console&) {
  Parsed p = Parse(args, {}, {});
  if (p.help) {
    out << kNewHelp;
    return 0;
  }
  const std::string folder = OnePositional(p, "folder");
  std::vector<StarterFile> files = WriteStarter(folder);
  out << folder << ": a new product's project:";
  for (const StarterFile& f : files) out << " " << f.name;
  out << "\nbuild its installer with: dariza-pack build --project " << JoinPath(folder, kStarterProject) << "\n";
  return 0;
}

// The commands, in the order the usage lists them. A new command is one
// row: its name, its line in the usage, its --help text and its handler.
const PackCommand kCommands[] = {
    {"build", "build an installer from a stub, a file list and a resource library", kBuildHelp, Build},
    {"list", "show an installer's trailer and payload entries", kListHelp, List},
    {"verify", "check that the installer will accept a file", kVerifyHelp, Verify},
    {"extract", "write an installer's payload files into a folder", kExtractHelp, Extract},
    {"sign", "Authenticode-sign an installer so its trailer stays findable", kSignHelp, Sign},
    {"fit", "size the certificate table of an installer signed by any tool", kFitHelp, Fit},
    {"library", "make a configured resource library (OstraRes.dll)", kLibraryHelp, Library},
    {"new", "start a new product: a project that builds and installs as it is", kNewHelp, New},
};

const PackCommand* FindCommand(const std::string& name) {
  for (const PackCommand& c : kCommands)
    if (name == c.name) return &c;
  return nullptr;
}

}  // namespace

std::vector<const PackCommand*> PackCommands() {
  std::vector<const PackCommand*> all;
  for (const PackCommand& c : kCommands) all.push_back(&c);
  return all;
}

std::string UsageText() {
  std::string text = "usage: dariza-pack COMMAND [OPTIONS]\n\ncommands:\n";
  for (const PackCommand& c : kCommands) {
    std::string name = c.name;
    name.resize(std::max<size_t>(name.size() + 1, 9), ' ');
    text += "  " + name + c.summary + "\n";
  }
  text +=
      "\n"
      "'dariza-pack COMMAND --help' describes each command; 'dariza-pack --version' shows the\n"
      "version and the digests of the built-in setup.exe and OstraRes.dll.\n";
  return text;
}

int RunPack(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, const Console& console) {
  if (args.empty()) {
    err << UsageText();
    return 2;
  }
  const std::string& cmd = args[0];
  if (cmd == "--help" || cmd == "-h" || cmd == "help") {
    out << UsageText();
    return 0;
  }
  if (cmd == "--version") {
    if (args.size() != 1) {
      err << "dariza-pack --version: takes no argument\n";
      return 2;
    }
    out << VersionText();
    return 0;
  }
  const PackCommand* command = FindCommand(cmd);
  if (!command) {
    err << "dariza-pack: unknown command '" << cmd << "'\n" << UsageText();
    return 2;
  }
  try {
    return command->run(args, out, err, console);
  } catch (const UsageError& e) {
    err << "dariza-pack " << cmd << ": " << e.what() << " (see 'dariza-pack " << cmd << " --help')\n";
    return 2;
  } catch (const PackError& e) {
    err << "dariza-pack " << cmd << ": " << Printable(e.what()) << "\n";
    return 1;
  } catch (const std::exception& e) {
    // Unwound, not terminated: temporary outputs are removed on the way.
    err << "dariza-pack " << cmd << ": " << e.what() << "\n";
    return 1;
  }
}

}  // namespace dariza::pack
