/*
 * Imports private keys from files and from PEM text, and compares the resulting blob with one
 * prepared for the same key. The fixture's Import is the common path: it leaves the blob in blob_,
 * where the tests check it by comparison and by a signature made and verified through MakeUserKey.
 * A table of good files drives the tests of formats, external libraries and wrong passphrases;
 * others feed damaged, unusable or oversized input and expect an error code.
 */
#include "Component/keys/private_key.h"

#include <gmock/gmock.h>
#include <kestorin/sftp.h>

#include "Component/crypto/bignum.h"
#include "Component/foundation/base64.h"
#include "Component/keys/key_numbers.h"
#include "Component/openssl/library.h"
#include "tests/fips/stand_in.h"
#include "tests/support/key_files.h"

namespace kestorin::test {
namespace {

using enum UserKey::Status;

// Decides how a file is used: kPlain ones are imported with a null passphrase and skipped where a
// wrong one is tried, and kLegacyCipher ones are skipped with external libraries.
enum Protection { kPlain, kEncrypted, kLegacyCipher };

struct GoodFile {
  const char* name;
  const char* blob;
  Protection protection;
};

constexpr GoodFile kGoodFiles[] = {
    {"rsa", "rsa.blob", kPlain},
    {"dsa", "dsa.blob", kPlain},
    {"ecdsa256", "ecdsa256.blob", kPlain},
    {"ecdsa384", "ecdsa384.blob", kPlain},
    {"ecdsa521", "ecdsa521.blob", kPlain},
    {"ecdsa256.explicit.pem", "ecdsa256.blob", kPlain},
    {"rsa.after_certificate.pem", "rsa.blob", kPlain},
    {"rsa.aes.pem", "rsa.blob", kEncrypted},
    {"dsa.aes.pem", "dsa.blob", kEncrypted},
    {"ecdsa256.aes.pem", "ecdsa256.blob", kEncrypted},
    {"rsa.des.pem", "rsa.blob", kLegacyCipher},
    {"rsa.p8", "rsa.blob", kPlain},
    {"dsa.p8", "dsa.blob", kPlain},
    {"ecdsa256.p8", "ecdsa256.blob", kPlain},
    {"rsa.aes.p8", "rsa.blob", kEncrypted},
    {"rsa.scrypt.p8", "rsa.blob", kEncrypted},
    {"rsa.des.p8", "rsa.blob", kLegacyCipher},
    {"rsa.p12", "rsa.blob", kEncrypted},
    {"dsa.p12", "dsa.blob", kEncrypted},
    {"ecdsa256.p12", "ecdsa256.blob", kEncrypted},
    {"rsa.rc2.p12", "rsa.blob", kLegacyCipher},
    {"rsa.empty.p12", "rsa.blob", kPlain},
    {"rsa.second_of_two.p12", "rsa.blob", kPlain},
    {"rsa.before_bad_item.p12", "rsa.blob", kPlain},
    {"rsa.ssh1", "rsa.blob", kPlain},
    {"rsa.des.ssh1", "rsa.blob", kLegacyCipher},
    {"rsa.ppk", "rsa.putty.blob", kPlain},
    {"dsa.ppk", "dsa.blob", kPlain},
    {"rsa.aes.ppk", "rsa.putty.blob", kEncrypted},
    {"dsa.aes.ppk", "dsa.blob", kEncrypted},
    {"rsa.vandyke", "rsa.blob", kPlain},
    {"dsa.vandyke", "dsa.blob", kPlain},
    {"rsa.ssh2", "rsa.ssh2.blob", kPlain},
    {"dsa.ssh2", "dsa.blob", kPlain},
    {"rsa.3des.ssh2", "rsa.ssh2.blob", kEncrypted},
    {"dsa.3des.ssh2", "dsa.blob", kEncrypted},
};

// Changes the first match only. The text must contain it: otherwise find gives npos and replace
// throws, so a test file that no longer fits cannot pass unnoticed.
std::string Replaced(std::string text, std::string_view from, std::string_view to) {
  return text.replace(text.find(from), from.size(), to);
}

// Takes the stored key all the way: MakeUserKey loads it, the key signs, and a verifier that gets
// only the public blob checks. Private and public numbers that do not fit each other fail here.
// The verifier is created by the key's own name, since DSA and ECDSA keys come through here too.
bool SignsVerifiably(std::string_view stored) {
  const UserKey user = MakeUserKey(AsBytes(stored), "rsa-sha2-256");
  if (user.status != kUsable) return false;
  const Bytes message = AsBytes("a message");
  const auto verifier = CreatePublicKey(user.key->GetName());
  return verifier->SetPublicKeyBlob(user.key->GetPublicKeyBlob()) &&
         verifier->Verify(user.key->Sign(message), message) == Verdict::kGood;
}

class PrivateKeyTest : public testing::Test {
 protected:
  void TearDown() override { BindOpenSSL(nullptr); }

  // Takes a path or the text of a key. Either goes over as a C string and so ends at its first 0
  // byte.
  uint32_t Import(const std::string& fileNameOrText, const char* passphrase = nullptr) {
    Buffer blob;
    const uint32_t result = ImportPrivateKey(fileNameOrText.c_str(), passphrase, blob);
    blob_ = blob.Text();
    // Checked on every import: a failure leaves no bytes behind, and a success always gives some.
    EXPECT_EQ(blob_.empty(), result != 0);
    return result;
  }

  uint32_t ImportContent(std::string_view content) {
    // The same file is overwritten on each call. The passphrase goes along for plain keys too,
    // which must import all the same.
    return Import(scratch_.Write("key", content), keys_.Passphrase());
  }

  void ExpectImports(const GoodFile& file) {
    SCOPED_TRACE(file.name);
    const char* passphrase = file.protection == kPlain ? nullptr : keys_.Passphrase();
    // On failure this leaves only the helper, so the loops go on with the next file.
    ASSERT_EQ(Import(keys_.Local(file.name), passphrase), 0u);
    EXPECT_TRUE(keys_.Holds(file.blob, blob_));
    EXPECT_TRUE(SignsVerifiably(blob_));
  }

  KeyFiles keys_;
  Scratch scratch_;
  std::string blob_;
};

TEST_F(PrivateKeyTest, EveryFormatGivesTheKeysNumbers) {
  for (const GoodFile& file : kGoodFiles) ExpectImports(file);
}

TEST_F(PrivateKeyTest, ImportsThroughAnExternalLibrary) {
  for (const char* variant : WorkingStandIns()) {
    SCOPED_TRACE(variant);
    ASSERT_EQ(BindOpenSSL(StandIn(variant).c_str()), 0u);
    for (const GoodFile& file : kGoodFiles) {
      if (file.protection != kLegacyCipher) ExpectImports(file);
    }
  }
}

TEST_F(PrivateKeyTest, ReadsPuttygensSsh1KeyAndAModulusOfThreePrimes) {
  for (const char* name : {"other.ssh1", "three_primes.pem"}) {
    ASSERT_EQ(Import(keys_.Local(name)), 0u) << name;
    EXPECT_TRUE(SignsVerifiably(blob_)) << name;
  }
}

// Without a terminal the crypto library would ask for a missing passphrase on the standard error.
TEST_F(PrivateKeyTest, WrongOrMissingPassphraseIsRefusedWithoutAPrompt) {
  testing::internal::CaptureStderr();
  for (const GoodFile& file : kGoodFiles) {
    if (file.protection == kPlain) continue;
    EXPECT_EQ(Import(keys_.Local(file.name), "wrong"), SFTP_ERR_KEY_IMPORT) << file.name;
    EXPECT_EQ(Import(keys_.Local(file.name), nullptr), SFTP_ERR_KEY_IMPORT) << file.name;
    EXPECT_EQ(Import(keys_.Read(file.name), nullptr), SFTP_ERR_KEY_IMPORT) << file.name;
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(PrivateKeyTest, OnlyPemMayBeGivenAsText) {
  ASSERT_EQ(Import(keys_.Read("rsa.aes.p8"), keys_.Passphrase()), 0u);
  EXPECT_TRUE(keys_.Holds("rsa.blob", blob_));
  // The same file imports when it is given by name, as kGoodFiles shows.
  EXPECT_EQ(Import(keys_.Read("rsa.ppk")), SFTP_ERR_KEY_IMPORT);
}

TEST_F(PrivateKeyTest, TextFormatsMayVary) {
  const std::string ssh2 = keys_.Read("dsa.ssh2");
  // Older header names, carriage returns, a remark behind the data and headers continued by a
  // backslash must not change the key. Replaced takes the first newline, so an added header lands
  // right under the first line.
  const std::string variants[] = {
      Replaced(keys_.Read("dsa.ppk"), "File-2", "File-1"),
      Replaced(Replaced(keys_.Read("dsa.ppk"), "File-2", "File-1"), "MAC", "Hash"),
      keys_.Shell("sed 's/$/\\r/' dsa.ppk"),
      keys_.Shell("sed 's/$/\\r/' dsa.ssh2"),
      Replaced(keys_.Read("dsa.vandyke"), "\n---- END", " remark\n\n---- END"),
      Replaced(ssh2, "\n", "\nSubject: on \\\ntwo lines\n"),
      Replaced(ssh2, "\n", "\nSubject: on \\\nthree \\\nlines\n"),
  };
  for (const std::string& text : variants) {
    EXPECT_EQ(ImportContent(text), 0u) << text;
    EXPECT_TRUE(keys_.Holds("dsa.blob", blob_));
  }
}

TEST_F(PrivateKeyTest, KeysThatWeCannotUseGetTheirCode) {
  // Unlike ed25519.ppk below, these PEM files report the key type and not a failed import.
  for (const char* name : {"ed25519.pem", "secp256k1.pem"}) {
    EXPECT_EQ(Import(keys_.Local(name)), SFTP_ERR_KEY_TYPE) << name;
  }
  for (const char* name :
       {"certificate.p12", "rsa.crt", "rsa.pub", "ecdsa256.ppk", "ed25519.ppk", "other.3des.ssh1",
        "rsa.encrypted.vandyke", "x_above_q.vandyke", "dsa_wide_q.pem"}) {
    EXPECT_EQ(Import(keys_.Local(name), keys_.Passphrase()), SFTP_ERR_KEY_IMPORT) << name;
  }
}

TEST_F(PrivateKeyTest, HostileFilesAreRefused) {
  for (const char* name : {"prime_of_one.ssh1", "deep.p12", "endless.p8", "endless.3des.p8",
                           "endless.scrypt.p8", "endless.key.p12", "endless.item.p12",
                           "endless.dsa.p8", "endless.dsa.p12", "trivial_group.vandyke"}) {
    EXPECT_EQ(Import(keys_.Local(name), keys_.Passphrase()), SFTP_ERR_KEY_IMPORT) << name;
  }
  // The first match ends the BEGIN line, so the "!" lands at the start of the first block's
  // content. The unchanged block behind it must not rescue the import.
  const std::string brokenBlock = Replaced(keys_.Read("endless.p8"), "-\n", "-\n!");
  EXPECT_EQ(ImportContent(brokenBlock + keys_.Read("endless.p8")), SFTP_ERR_KEY_IMPORT);
  // The label now promises a plain key while the content is still encrypted.
  EXPECT_EQ(ImportContent(keys_.Shell("sed 's/ENCRYPTED //' endless.p8")), SFTP_ERR_KEY_IMPORT);
  // Twenty nines exceed 64 bits, whose limit is about 1.8 * 10^19, and the file's own digits still
  // follow.
  EXPECT_EQ(
      ImportContent(Replaced(keys_.Read("rsa.ppk"), "Lines: ", "Lines: 99999999999999999999")),
      SFTP_ERR_KEY_IMPORT);
}

TEST_F(PrivateKeyTest, WhatIsNoKeyFileGetsACode) {
  Buffer blob;
  // A null argument gives SFTP_ERR_LOCAL_OPEN, while the names below, the empty one included, give
  // the import code.
  EXPECT_EQ(ImportPrivateKey(nullptr, nullptr, blob), SFTP_ERR_LOCAL_OPEN);
  // /dev/zero never ends, so the import must stop reading by itself. The last entry is four
  // million characters long, far more than a path.
  for (const std::string& name :
       {std::string(), scratch_.Local("missing"), scratch_.Local(), scratch_.Write("empty", ""),
        NativePath("/dev/zero"), std::string(4'000'000, 'x')}) {
    EXPECT_EQ(Import(name), SFTP_ERR_KEY_IMPORT) << name.substr(0, 80);
  }
}

// A change may fall on a comment or on padding, but it must never give another key.
TEST_F(PrivateKeyTest, DamagedFileGivesTheRightKeyOrNone) {
  constexpr size_t kPlaces = 40;
  for (const char* name : {"rsa", "dsa", "ecdsa256", "rsa.second_of_two.p12", "rsa.ssh1", "rsa.ppk",
                           "dsa.aes.ppk", "rsa.vandyke", "rsa.3des.ssh2", "dsa.ssh2"}) {
    const std::string file = keys_.Read(name);
    ASSERT_EQ(ImportContent(file), 0u) << name;
    const std::string original = blob_;
    const bool holdsTwoKeys = std::string_view(name).ends_with(".p12");
    // About forty places spread over the file: 1,000 bytes give steps of 25, from 0 to 950. The
    // last 40 bytes are left out, where a cut may remove no more than an ending that the key does
    // not need.
    for (size_t at = 0; at < file.size() - kPlaces; at += file.size() / kPlaces) {
      SCOPED_TRACE(testing::Message() << name << " at " << at);
      EXPECT_EQ(ImportContent(file.substr(0, at)), SFTP_ERR_KEY_IMPORT);
      std::string damaged = file;
      damaged[at] = damaged[at] == 'A' ? 'B' : 'A';
      if (ImportContent(damaged) != 0 || blob_ == original) continue;
      // The .p12 file holds a DSA key besides the RSA key; when damage hits the one, the other may
      // come out.
      EXPECT_TRUE(holdsTwoKeys && keys_.Holds("dsa.blob", blob_));
    }
  }
}

// "ssh-dss" and the group p, q, g, without y and x.
std::string_view DsaGroup(std::string_view blob) {
  // Four reads skip the name, p, q and g, and the length of what is left, y and x, is cut off the
  // end. The result is a view into blob, which must outlive it.
  Buffer fields(AsBytes(blob));
  for (int field = 0; field < 4; ++field) fields.GetString();
  return blob.substr(0, blob.size() - fields.Length());
}

std::string Pem(const char* label, std::string_view der) {
  const std::string tail = std::string(label) + "-----\n";
  return "-----BEGIN " + tail + std::string(AsText(Base64EncodeLines(AsBytes(der)))) +
         "\n-----END " + tail;
}

// These formats hold no y, so the library derives it from whatever g the file holds, and the
// numbers belong together whatever the damage. One bit flipped in every byte of the first file,
// and in a sample of the others. An x that a damaged byte changes still makes a key, and only what
// the file leaves out could tell it from the right one.
TEST_F(PrivateKeyTest, DsaKeyWithoutItsPublicValueIsRefusedWhenItsGroupIsDamaged) {
  const std::string original = keys_.Read("dsa.blob");
  const struct {
    const char* name;
    const char* pemLabel;
    size_t step;
  } files[] = {
      {"dsa.p8.der", "PRIVATE KEY", 1}, {"dsa.aes.p8.der", "ENCRYPTED PRIVATE KEY", 5},
      {"dsa.p12", nullptr, 37},         {"dsa.legacy.p12", nullptr, 37},
      {"dsa.descert.p12", nullptr, 37},
  };
  for (const auto& [name, pemLabel, step] : files) {
    const auto asFile = [label = pemLabel](const std::string& der) {
      return label ? Pem(label, der) : der;
    };
    const std::string file = keys_.Read(name);
    ASSERT_EQ(ImportContent(asFile(file)), 0u) << name;
    EXPECT_EQ(blob_, original) << name;
    for (size_t at = 0; at < file.size(); at += step) {
      SCOPED_TRACE(testing::Message() << name << " at " << at);
      std::string damaged = file;
      // % binds tighter than <<, so byte 10 gets bit 2 flipped. The steps 1, 5 and 37 are odd, so
      // the flipped bit takes all eight positions in turn.
      damaged[at] ^= static_cast<char>(1 << at % 8);
      if (const uint32_t result = ImportContent(asFile(damaged)); result != 0) {
        EXPECT_EQ(result, SFTP_ERR_KEY_IMPORT);
        continue;
      }
      // Only the group is compared, since a changed x is let through and brings its own y; the
      // signature shows that the two still fit.
      EXPECT_EQ(DsaGroup(blob_), DsaGroup(original));
      EXPECT_TRUE(SignsVerifiably(blob_));
    }
  }
}

// The trial signature of an import is no stand-in for the order of g: with p - g, of twice the
// group's order, about half of the signatures verify (see double_order.vandyke).
TEST_F(PrivateKeyTest, DsaNumbersBelongTogetherOnlyWithAGeneratorOfTheGroupsOrder) {
  Buffer blob(AsBytes(keys_.Read("dsa.blob")));
  // Skips the key's name, so that the five numbers follow in the order of the list below.
  blob.GetString();
  DsaNumbers key;
  ASSERT_TRUE(ReadNumbers(blob, &Buffer::GetMPInt, {&key.p, &key.q, &key.g, &key.y, &key.x}));
  const auto belong = [&key](const BIGNUM* g, const BIGNUM* y) {
    return BelongTogether(DsaView{key.p.get(), key.q.get(), g, y, key.x.get()});
  };
  EXPECT_TRUE(belong(key.g.get(), key.y.get()));

  const BignumPtr doubled = NewBignum(), itsY = NewBignum();
  const BignumContextPtr context(libcrypto.BN_CTX_new());
  // Its y is computed from the same x, so y = g^x holds and only the order can give it away: with
  // g^q = 1 and q odd, (p - g)^q is -1 modulo p.
  ASSERT_EQ(libcrypto.BN_sub(doubled.get(), key.p.get(), key.g.get()), 1);
  ASSERT_EQ(
      libcrypto.BN_mod_exp(itsY.get(), doubled.get(), key.x.get(), key.p.get(), context.get()), 1);
  EXPECT_FALSE(belong(doubled.get(), itsY.get()));
}

TEST_F(PrivateKeyTest, UserKeyComesFromPlainPemTextToo) {
  EXPECT_TRUE(SignsVerifiably(keys_.Read("rsa")));
  EXPECT_TRUE(SignsVerifiably(keys_.Read("dsa.p8")));
  for (const char* name : {"rsa", "rsa.blob"}) {
    const UserKey user = MakeUserKey(AsBytes(keys_.Read(name)), "rsa-sha2-512");
    ASSERT_EQ(user.status, kUsable);
    EXPECT_EQ(user.key->GetName(), "rsa-sha2-512");
  }
}

TEST_F(PrivateKeyTest, UserKeyTellsWhyThereIsNone) {
  const std::string ecdsa = keys_.Read("ecdsa256.blob");
  std::string offTheCurve = ecdsa;
  offTheCurve.back() ^= 1;
  // MakeUserKey takes no passphrase, and encrypted PEM is unsupported; so is the plain ECDSA file,
  // although RSA and DSA files are accepted as they stand. Replacing the first "256" makes the
  // blob name another curve.
  const std::pair<std::string, UserKey::Status> cases[] = {
      {keys_.Read("rsa.blob").substr(0, 600), kIncomplete},
      {keys_.Read("dsa.blob").substr(0, 300), kIncomplete},
      {offTheCurve, kBadEcdsa},
      {Replaced(ecdsa, "256", "192"), kBadEcdsa},
      {Replaced(keys_.Read("rsa.blob"), "rsa", "xyz"), kUnsupported},
      {keys_.Read("ecdsa256"), kUnsupported},
      {keys_.Read("rsa.aes.pem"), kUnsupported},
      {keys_.Read("endless.p8"), kUnsupported},
      {"", kUnsupported},
      {std::string(4'000'000, 'x'), kUnsupported},
  };
  for (const auto& [stored, status] : cases) {
    const UserKey user = MakeUserKey(AsBytes(stored), "ssh-rsa");
    EXPECT_EQ(user.status, status) << stored.substr(0, 40);
    // Null with each of these statuses, so a caller must look at the status before using the key.
    EXPECT_EQ(user.key, nullptr);
  }
}

}  // namespace
}  // namespace kestorin::test
