#pragma once
// Update packages are signed in the minisign format: Ed25519 over the file ("Ed", legacy) or over its
// BLAKE2b-512 hash ("ED"), plus a second signature binding the trusted comment to the first. A package
// is accepted only when both check out against the configured public key.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::minisign {

struct PublicKey {
  std::array<uint8_t, 8> key_id{};
  std::array<uint8_t, 32> key{};
};

struct Signature {
  bool prehashed = false;  // "ED": the file's BLAKE2b-512 hash is signed
  std::array<uint8_t, 8> key_id{};
  std::array<uint8_t, 64> sig{};
  std::string trusted_comment;
  std::array<uint8_t, 64> global_sig{};
};

// A public key as the minisign tool writes it (two lines), as the Base64 of that file, or as its
// second line alone. Errors name the "public key".
std::optional<PublicKey> parse_public_key(std::string_view text, std::string& error);

// A ".minisig" text, or the Base64 of one. Errors name the "signature".
std::optional<Signature> parse_signature(std::string_view text, std::string& error);

// Checks a signature over data that arrives in pieces. The prehashed form keeps only the hash state;
// the legacy form keeps the whole data.
class Verifier {
 public:
  Verifier(const PublicKey& key, const Signature& sig);
  ~Verifier();
  Verifier(const Verifier&) = delete;
  Verifier& operator=(const Verifier&) = delete;
  void update(const uint8_t* data, size_t size);
  // Nothing when the data and the trusted comment are what the key's owner signed; else an error
  // that names the "signature".
  std::optional<std::string> finish();

 private:
  PublicKey key_;
  Signature sig_;
  alignas(64) unsigned char state_[384];
  std::vector<uint8_t> whole_;
};

// One-shot form of the above.
std::optional<std::string> verify(const PublicKey& key, std::string_view signature_text, std::string_view data);

}  // namespace qv::minisign
