// Signing on Windows through signtool.exe from PATH. signtool takes a PFX
// password only on its command line, where every program on the machine
// can read it, so it is never given one: it signs with a certificate from
// the certificate store (or a token that keeps its certificate there), or
// with a PKCS#12 file that has no password. It signs in place, so it only
// ever gets a private copy the builder made.
#pragma once
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "sign/Signer.h"

namespace dariza::pack {

// Why `o` cannot be signed through signtool, "" when it can.
std::string SignToolRefusal(const SignOptions& o);

// What `sign` says when no signtool.exe is on the path.
std::string NoSignToolMessage(const std::string& name);

// A thumbprint as signtool takes it: 40 hexadecimal digits in upper case,
// the blanks and colons of its usual spellings left out; "" when `given`
// is none.
std::string NormalThumbprint(const std::string& given);

// The command lines: signing with SHA-256 (`program` in front, `file` last),
// adding an RFC 3161 timestamp from `url`, and verifying with the default
// Authenticode policy.
std::vector<std::string> SignToolSignArguments(const SignOptions& o, const std::string& program,
                                               const std::string& file);
std::vector<std::string> SignToolTimestampArguments(const std::string& program, const std::string& url,
                                                    const std::string& file);
std::vector<std::string> SignToolVerifyArguments(const std::string& program, const std::string& file);

// Signs a copy of `input` (any unsigned PE file, copied to `workName` in a
// private folder: signtool signs in place) with `program` and
// timestamps it from the first authority that answers: the signed bytes,
// checked to be `input` with a certificate table after it. `r` gets the
// signings and the authority. Throws PackError.
std::vector<uint8_t> SignToolSign(const SignOptions& o, const std::string& program, const std::vector<uint8_t>& input,
                                  const std::string& workName, SignResult& r, std::ostream& log);

// Signs a copy of `input` (an unsigned package) with `program`, timestamps
// it from the first authority that answers, fits the table and proves the
// result with signtool verify /pa. `fitted` gets the file to write; the
// caller runs the package checks and writes it. Throws PackError.
SignResult SignWithSignTool(const SignOptions& o, const std::string& program, const std::vector<uint8_t>& input,
                            std::vector<uint8_t>& fitted, std::ostream& log);

// The last lines of a tool's output file, joined into one: where the tools
// put the reason after their details.
std::string ToolOutput(const std::string& file);

}  // namespace dariza::pack
