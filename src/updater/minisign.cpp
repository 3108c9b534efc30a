/*
 * Turns minisign key and signature text into fixed-size structs and checks Ed25519 signatures over
 * data that is fed in pieces. Both parsers take the same path: undo a possible Base64 wrapping,
 * split into lines, decode a line and check its exact byte count before slicing it. A Verifier
 * then takes the parsed key and signature, the data through update, and one closing finish, which
 * checks the key id, the data signature and the trusted comment in that order. Failures are
 * returned as text; an empty result from finish or verify means that the check passed.
 */
#include "updater/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>

#include "services/base64.h"

namespace qv::minisign {

namespace {

// Verifier reaches its hash state by casting a plain 384-byte array, so a larger libsodium state
// must stop the build instead of overrunning that array.
static_assert(sizeof(crypto_generichash_state) <= 384, "hash state does not fit");

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  while (!s.empty() && (s.front() == '\n' || s.front() == '\r' || s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return s;
}

// The views point into `text`, so the caller's string must outlive them. Trailing empty lines are
// dropped because the parsers compare the exact line count: "a\r\nb\n\n" gives "a" and "b". Empty
// lines in the middle are kept and do count.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t nl = text.find('\n', start);
    std::string_view line = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  while (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

// Texts that are not already in the file format may be its Base64 (as manifests carry them).
std::string unwrap(std::string_view text, std::string_view first_line_prefix) {
  std::string_view t = trim(text);
  if (t.starts_with(first_line_prefix)) return std::string(t);
  std::string decoded;
  // decode_into yields a value on failure, hence the negation. A bare key line is valid Base64
  // too, but its bytes lack the prefix, so it falls through and is returned as it came.
  if (!b64::decode_into(t, decoded) && trim(decoded).starts_with(first_line_prefix)) return decoded;
  return std::string(t);
}

bool decode(std::string_view line, std::vector<uint8_t>& out) {
  out.clear();
  return !b64::decode_into(trim(line), out);
}

bool sodium_ready() {
  // sodium_init returns 1 when the library is already set up, so only a negative result is a
  // failure. The static makes it run once, even with several threads.
  static const bool ok = sodium_init() >= 0;
  return ok;
}

}  // namespace

std::optional<PublicKey> parse_public_key(std::string_view text, std::string& error) {
  std::string file = unwrap(text, "untrusted comment:");
  auto lines = lines_of(file);
  std::string_view key_line;
  if (lines.size() == 2 && lines[0].starts_with("untrusted comment:")) key_line = lines[1];
  else if (lines.size() == 1) key_line = lines[0];
  else {
    error = "public key: not a minisign public key";
    return std::nullopt;
  }
  std::vector<uint8_t> raw;
  // 42 bytes are 2 of algorithm, 8 of key id and 32 of key; the copies below rely on this exact
  // size.
  if (!decode(key_line, raw) || raw.size() != 42 || raw[0] != 'E' || raw[1] != 'd') {
    error = "public key: not an Ed25519 minisign public key";
    return std::nullopt;
  }
  PublicKey k;
  std::copy(raw.begin() + 2, raw.begin() + 10, k.key_id.begin());
  std::copy(raw.begin() + 10, raw.end(), k.key.begin());
  return k;
}

std::optional<Signature> parse_signature(std::string_view text, std::string& error) {
  std::string file = unwrap(text, "untrusted comment:");
  auto lines = lines_of(file);
  constexpr std::string_view kTrusted = "trusted comment: ";
  if (lines.size() != 4 || !lines[0].starts_with("untrusted comment:") || !lines[2].starts_with(kTrusted)) {
    error = "signature: not a minisign signature";
    return std::nullopt;
  }
  std::vector<uint8_t> raw;
  // 74 bytes are 2 of algorithm, 8 of key id and 64 of signature.
  if (!decode(lines[1], raw) || raw.size() != 74) {
    error = "signature: the signature line does not decode";
    return std::nullopt;
  }
  Signature s;
  if (raw[0] == 'E' && raw[1] == 'D') s.prehashed = true;
  else if (raw[0] == 'E' && raw[1] == 'd') s.prehashed = false;
  else {
    error = "signature: unknown signature algorithm";
    return std::nullopt;
  }
  std::copy(raw.begin() + 2, raw.begin() + 10, s.key_id.begin());
  std::copy(raw.begin() + 10, raw.end(), s.sig.begin());
  // The prefix is left out because the second signature covers only the text after it.
  s.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  if (!decode(lines[3], raw) || raw.size() != 64) {
    error = "signature: the trusted comment's signature does not decode";
    return std::nullopt;
  }
  std::copy(raw.begin(), raw.end(), s.global_sig.begin());
  return s;
}

Verifier::Verifier(const PublicKey& key, const Signature& sig) : key_(key), sig_(sig) {
  sodium_ready();
  // Null and 0 select unkeyed hashing; the 64 must equal the hash length asked for in finish.
  if (sig_.prehashed) crypto_generichash_init(reinterpret_cast<crypto_generichash_state*>(state_), nullptr, 0, 64);
}

Verifier::~Verifier() { sodium_memzero(state_, sizeof state_); }

void Verifier::update(const uint8_t* data, size_t size) {
  if (sig_.prehashed)
    crypto_generichash_update(reinterpret_cast<crypto_generichash_state*>(state_), data, size);
  else
    whole_.insert(whole_.end(), data, data + size);
}

// Call this once, after the last update: taking the final hash ends the hash state. A failed
// library start in the constructor is reported here.
std::optional<std::string> Verifier::finish() {
  if (!sodium_ready()) return "signature: the crypto library did not start";
  if (sig_.key_id != key_.key_id) return "signature: signed with another key than the configured one";
  int bad;
  if (sig_.prehashed) {
    unsigned char hash[64];
    crypto_generichash_final(reinterpret_cast<crypto_generichash_state*>(state_), hash, sizeof hash);
    bad = crypto_sign_verify_detached(sig_.sig.data(), hash, sizeof hash, key_.key.data());
  } else {
    bad = crypto_sign_verify_detached(sig_.sig.data(), whole_.data(), whole_.size(), key_.key.data());
  }
  if (bad) return "signature: the package does not match its signature";
  // The second signature covers the 64 signature bytes followed by the comment text, so a comment
  // taken from another signature does not pass.
  std::vector<uint8_t> global(sig_.sig.begin(), sig_.sig.end());
  global.insert(global.end(), sig_.trusted_comment.begin(), sig_.trusted_comment.end());
  if (crypto_sign_verify_detached(sig_.global_sig.data(), global.data(), global.size(), key_.key.data()))
    return "signature: the trusted comment does not match its signature";
  return std::nullopt;
}

std::optional<std::string> verify(const PublicKey& key, std::string_view signature_text, std::string_view data) {
  std::string error;
  auto sig = parse_signature(signature_text, error);
  if (!sig) return error;
  Verifier v(key, *sig);
  v.update(reinterpret_cast<const uint8_t*>(data.data()), data.size());
  return v.finish();
}

}  // namespace qv::minisign
