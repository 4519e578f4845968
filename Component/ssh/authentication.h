// Which login methods (RFC 4252) are left to try, and which one is under way.
#pragma once

#include <bitset>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kestorin {

// In the order in which they are tried.
enum class AuthMethod { kGssapi, kPublicKey, kSecurId, kPassword, kKeyboardInteractive, kNone };

std::string_view NameOf(AuthMethod method);

// Each method is used once per connection.
class AuthProgress {
 public:
  AuthProgress() { Offer(AuthMethod::kNone); }

  // Offers the methods of the server's list that the Authentication property allows.
  void OfferListed(std::string_view serverList, uint32_t authentication);
  void Offer(AuthMethod method) { candidates_[Index(method)] = !Tried(method); }
  bool AnyCandidate() const { return candidates_.any(); }
  std::optional<AuthMethod> NextCandidate() const;

  void Begin(AuthMethod method);
  AuthMethod Current() const { return current_; }
  bool Tried(AuthMethod method) const { return tried_[Index(method)]; }

  // Counts a further exchange within a method; false once the server has asked absurdly often.
  bool CountRound() { return ++rounds_ <= kMaxRounds; }

 private:
  static constexpr size_t kMethodCount = 6;
  static constexpr int kMaxRounds = 100;
  static size_t Index(AuthMethod method) { return static_cast<size_t>(method); }

  std::bitset<kMethodCount> candidates_;
  std::bitset<kMethodCount> tried_;
  AuthMethod current_ = AuthMethod::kNone;
  int rounds_ = 0;
};

}  // namespace kestorin
