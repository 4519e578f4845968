/*
 * Checks the ciphers that CreateCipher returns, and the ChaCha20 and Poly1305 code on its own,
 * against published answers and against OpenSSL. KeyedCipher gives a cipher ready for use, and the
 * Library functions compute the expected bytes by a second route, so a test mostly has to compare
 * two buffers. For the ciphers with a tag, Seal and ExpectOpens take a packet out and back, laid
 * out as a four-byte length, the packet and the tag. The tests that choose a VectorCode repeat
 * their work over VectorWidths and hold each width to the same answer.
 */
#include "Component/crypto/chacha20.h"
#include "Component/crypto/crypto_aes.h"
#include "Component/crypto/crypto_cipher.h"
#include "Component/crypto/poly1305.h"
#include "tests/unit/crypto/support.h"

namespace kestorin {
namespace {

// Has its own name because this cipher takes other keys and nonces than the GCM ones and keeps a
// stricter rule when a tag is wrong.
constexpr std::string_view kChacha = "chacha20-poly1305@openssh.com";
constexpr std::string_view kAeadCiphers[] = {kChacha, "aes128-gcm@openssh.com",
                                             "aes256-gcm@openssh.com"};

// The default key and IV are as long as the longest used in this file, so one call serves ciphers
// of different sizes. Only bare pointers are handed on, so a shorter key or IV must still cover
// what the named cipher reads. The name must be one that CreateCipher knows, since its result is
// used without a check for null.
std::unique_ptr<cryptoSSH2> KeyedCipher(std::string_view name, const Data& key = Noise(64),
                                        const Data& iv = Noise(16)) {
  auto cipher = CreateCipher(name);
  // The IV goes in before the key here and after it in the counter-mode test, so both orders have
  // to work.
  cipher->SetIV(iv.data());
  cipher->SetKey(key.data());
  return cipher;
}

// Takes the data by value and encrypts that copy in place, so the caller's input stays as it was.
// Zeros as input give the bare keystream. There is no final call because counter mode and ChaCha20
// put out exactly as many bytes as they take in.
Data LibraryStream(const EVP_CIPHER* cipher, const uint8_t* key, const Data& iv, Data data) {
  const CipherContextPtr context(EVP_CIPHER_CTX_new());
  int length = static_cast<int>(data.size());
  EVP_EncryptInit(context.get(), cipher, key, iv.data());
  EVP_EncryptUpdate(context.get(), data.data(), &length, data.data(), length);
  return data;
}

Data LibraryPoly1305(const Data& key, const Data& message) {
  Data tag(kPoly1305TagLength);
  // Poly1305 is built on no digest or cipher of the caller's choice, so the sub-algorithm and the
  // parameters stay null.
  EVP_Q_mac(nullptr, "POLY1305", nullptr, nullptr, nullptr, key.data(), key.size(), message.data(),
            message.size(), tag.data(), tag.size(), nullptr);
  return tag;
}

// Leaving out the code picks the widest vectors; the tests pass it to compare the widths.
Data OwnPoly1305(const Data& key, Bytes message, VectorCode code = WidestVectors()) {
  Data tag(kPoly1305TagLength);
  Poly1305Auth(tag.data(), message, key.data(), code);
  return tag;
}

// The packet length and the sequence number in a ChaCha20 nonce both take this form: 16 becomes 00
// 00 00 10.
Data BigEndian(uint32_t value) {
  Data bytes(4);
  StoreU32(bytes.data(), value);
  return bytes;
}

// Seals the packet in place, behind its length.
Data Seal(cryptoSSH2& cipher, uint32_t sequence, const Data& packet) {
  const auto length = static_cast<uint32_t>(packet.size());
  // A 16-byte packet with a 16-byte tag takes 4 + 16 + 16 = 36 bytes. The zeros at the end are the
  // room into which Encrypt writes the tag, so they must be there before the call, while the
  // length counts the packet alone.
  Data sealed = BigEndian(length) + packet + Data(cipher.TagLength());
  // An ASSERT would not compile here, as it returns without a value from a function that has one
  // to give.
  EXPECT_TRUE(cipher.Encrypt(sequence, sealed.data(), sealed.data(), length));
  return sealed;
}

// Asks for the length first, as a receiver must before it knows how much to decrypt. The sealed
// packet comes by value because it is decrypted in place.
void ExpectOpens(cryptoSSH2& cipher, uint32_t sequence, Data sealed, const Data& packet) {
  const auto length = static_cast<uint32_t>(packet.size());
  // The last argument says how many bytes have arrived so far. One block is enough for an answer,
  // while fewer than the four length bytes give 0.
  EXPECT_EQ(cipher.DecryptLength(sequence, sealed.data(), cipher.BlockSize()), length);
  ASSERT_TRUE(cipher.Decrypt(sequence, sealed.data(), sealed.data(), length));
  // Drops the tag. The comparison includes the first four bytes, so the length must stand there in
  // clear afterwards, even for ChaCha20, which sends it encrypted.
  sealed.resize(4 + length);
  EXPECT_EQ(sealed, BigEndian(length) + packet);
}

// The AES answers are those of NIST SP 800-38A; the others come from `openssl enc`.
TEST(Cipher, GivesKnownAnswersAndChainsAcrossCalls) {
  // These 32 bytes are two AES blocks but four blocks of the ciphers that work on 64 bits.
  const Data plain = FromHex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51");
  const Data key128 = FromHex("2b7e151628aed2a6abf7158809cf4f3c");
  const Data key192 = FromHex("8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b");
  const Data key256 = FromHex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
  const Data key64(key128.begin(), key128.begin() + 8);
  const Data iv128 = FromHex("000102030405060708090a0b0c0d0e0f");
  const Data iv64 = FromHex("0001020304050607");
  // The last byte is ff, so the second block already needs a carry: fe ff at the end becomes ff
  // 00.
  const Data counter = FromHex("f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");
  // The sizes of key and iv are expectations too, as they are compared with KeyLength and
  // BlockSize. That is why "none" has an empty key and an eight-byte IV that its output does not
  // depend on.
  const struct {
    std::vector<std::string_view> names;
    Data key, iv;
    std::string_view answer;
  } cases[] = {
      {{"aes128-cbc", "rijndael128-cbc"},
       key128,
       iv128,
       "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"},
      {{"aes192-cbc", "rijndael192-cbc"},
       key192,
       iv128,
       "4f021db243bc633d7178183a9fa071e8b4d9ada9ad7dedf4e5e738763f69145a"},
      {{"aes256-cbc", "rijndael256-cbc", "rijndael-cbc@lysator.liu.se"},
       key256,
       iv128,
       "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"},
      {{"aes128-ctr"},
       key128,
       counter,
       "874d6191b620e3261bef6864990db6ce9806f66b7970fdff8617187bb9fffdff"},
      {{"aes192-ctr"},
       key192,
       counter,
       "1abc932417521ca24f2b0459fe7e6e0b090339ec0aa6faefd5ccc2c6f4ce8e94"},
      {{"aes256-ctr"},
       key256,
       counter,
       "601ec313775789a5b7a7f504bbf3d228f443e3ca4d62b59aca84e990cacaf5c5"},
      {{"des-cbc", kDesAliasName},
       key64,
       iv64,
       "39721ed4246d188ff8baa61a8e381c3bf7312b53c854c0c6d99bf1273b5c92cc"},
      {{"3des-cbc"},
       key192,
       iv64,
       "6c30bb5ebc73b12d40249365d89a274fdd09fc9528a3d946f91543527a0dd63e"},
      {{"blowfish-cbc"},
       key128,
       iv64,
       "ee94800dec0bf8935970bafeb43ac6fba6830f8069b3866b7447f50139196bcb"},
      {{"cast128-cbc"},
       key128,
       iv64,
       "f3de5ede9fddaec12f223634022d61cbac076c92d46e7eed0ac7f976674a09a0"},
      {{"none"}, {}, iv64, "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"},
  };
  for (const auto& [names, key, iv, answer] : cases) {
    for (const std::string_view name : names) {
      SCOPED_TRACE(name);
      const auto sender = KeyedCipher(name, key, iv);
      // The DES alias is reported as "des-cbc", while the other aliases keep the name they were
      // asked for by.
      EXPECT_EQ(sender->Name(), name == kDesAliasName ? "des-cbc" : name);
      EXPECT_EQ(sender->KeyLength(), key.size());
      EXPECT_EQ(sender->BlockSize(), iv.size());
      Data data(32);
      // Two calls must give what one run over 32 bytes gives, so the chaining value or counter has
      // to survive from one call to the next. The sequence numbers 0 and 1 must make no difference
      // to these ciphers.
      ASSERT_TRUE(sender->Encrypt(0, data.data(), plain.data(), 16));
      ASSERT_TRUE(sender->Encrypt(1, data.data() + 16, plain.data() + 16, 16));
      EXPECT_EQ(data, FromHex(answer));

      const auto receiver = KeyedCipher(name, key, iv);
      // The receiver cuts the data after its first block, which is 8 and 24 bytes for the 64-bit
      // ciphers and 16 and 16 for AES. Where the cuts fall must not matter as long as they fall
      // between blocks.
      const uint32_t block = receiver->BlockSize();
      ASSERT_TRUE(receiver->Decrypt(0, data.data(), data.data(), block));
      ASSERT_TRUE(receiver->Decrypt(0, data.data() + block, data.data() + block, 32 - block));
      EXPECT_EQ(data, plain);
    }
  }
  // The start of a known name is not enough; an unknown name gives null.
  EXPECT_EQ(CreateCipher("aes128"), nullptr);
}

// A FailingCall breaks one entry of the binding table for as long as it lives, so the inner braces
// decide which calls meet the failure.
TEST(Cipher, ReportsAFailedLibraryCall) {
  Data data(64);
  // The flag tells whether the cipher works again once a context can be had. CBC and CTR do, while
  // GCM keeps failing after its first failure. The 64 bytes of data leave room for the length and
  // tag that GCM adds to the 16 bytes.
  for (const auto& [name, recovers] :
       {std::pair{"aes128-cbc", true}, {"aes128-ctr", true}, {"aes128-gcm@openssh.com", false}}) {
    const auto cipher = KeyedCipher(name);
    {
      // KeyedCipher has returned by now, so this is seen only because the context is asked for in
      // Encrypt and not when the key is set.
      const FailingCall failing(&BindingTable::EVP_CIPHER_CTX_new);
      EXPECT_FALSE(cipher->Encrypt(0, data.data(), data.data(), 16)) << name;
    }
    EXPECT_EQ(cipher->Encrypt(0, data.data(), data.data(), 16), recovers) << name;
    const FailingCall failing(&BindingTable::EVP_EncryptUpdate);
    EXPECT_FALSE(cipher->Encrypt(0, data.data(), data.data(), 16)) << name;
  }
}

// Sends pieces of one stream through one cipher and compares the joined output with a single
// library run, so a counter that is lost or repeated between two calls shows up.
TEST(CounterMode, MatchesTheLibraryAcrossCarriesAtEveryWidth) {
  const Data key = Noise(16);
  for (const VectorCode code : VectorWidths()) {
    // Apart from zero, each start makes a carry. The low half of the second, ffffffffffffff7b,
    // runs over after 0x85 = 133 blocks, inside the 4096-byte piece. The third wraps all 128 bits
    // to zero after three blocks, inside the 48-byte piece.
    for (const char* start :
         {"00000000000000000000000000000000", "0123456789abcdefffffffffffffff7b",
          "fffffffffffffffffffffffffffffffd"}) {
      SCOPED_TRACE(testing::Message() << start << ", " << code);
      // Built directly, since CreateCipher offers no choice of vector code. It is handed the
      // library's ECB cipher but must give CTR output, so the counting is its own work.
      cryptoAESctr cipher({"aes128-ctr", 16, 16, 0, &BindingTable::EVP_aes_128_ecb}, code);
      cipher.SetKey(key.data());
      cipher.SetIV(FromHex(start).data());
      Data plain, sealed;
      // The length 0 must leave the counter alone. The 21 bytes end inside a block and therefore
      // come last, so nothing depends on how a later call would treat the rest of that block.
      for (const uint32_t length : {16, 0, 48, 80, 4096, 32'784, 21}) {
        const Data input = Noise(length);
        Data output(length);
        ASSERT_TRUE(cipher.Encrypt(0, output.data(), input.data(), length));
        plain = plain + input;
        sealed = sealed + output;
      }
      EXPECT_EQ(sealed, LibraryStream(EVP_aes_128_ctr(), key.data(), FromHex(start), plain));
    }
  }
}

TEST(Gcm, MatchesTheLibraryWithANonceThatCountsInItsLastEightBytes) {
  const Data key = Noise(32);
  for (const auto& [name, reference] : {std::pair{"aes128-gcm@openssh.com", EVP_aes_128_gcm()},
                                        {"aes256-gcm@openssh.com", EVP_aes_256_gcm()}}) {
    // Only the first 12 bytes make the nonce; the 55s behind them must have no effect.
    const Data iv = FromHex("cafebabefffffffffffffffe55555555");
    // Each side counts its own nonces, so sender and receiver have to be two objects that see the
    // packets in the same order.
    const auto sender = KeyedCipher(name, key, iv), receiver = KeyedCipher(name, key, iv);
    // The nonces that three packets in a row must use. The count goes from ff...fe to ff...ff and
    // then to zero, and the carry must not reach the fixed cafebabe.
    for (const auto& [nonce, size] : {std::pair{"cafebabefffffffffffffffe", 16},
                                      {"cafebabeffffffffffffffff", 32'784},
                                      {"cafebabe0000000000000000", 112}}) {
      const Data packet = Noise(size);
      Data expected = BigEndian(size) + packet + Data(16);
      const CipherContextPtr context(EVP_CIPHER_CTX_new());
      int length = 0;
      EVP_EncryptInit(context.get(), reference, key.data(), FromHex(nonce).data());
      // With no output buffer the library takes these four bytes as associated data: the length
      // stays readable but is covered by the tag.
      EVP_EncryptUpdate(context.get(), nullptr, &length, expected.data(), 4);
      EVP_EncryptUpdate(context.get(), &expected[4], &length, packet.data(), size);
      // GCM writes no more bytes here, but the tag can be read only after this call.
      EVP_EncryptFinal(context.get(), &expected[4 + size], &length);
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, 16, &expected[4 + size]);

      // The sequence number stays 0 for all three packets, so the nonce has to come from the
      // cipher's own count.
      EXPECT_EQ(Seal(*sender, 0, packet), expected) << name << ' ' << nonce;
      // Opens the library's packet, so an error that Encrypt and Decrypt had in common could not
      // cancel out.
      ExpectOpens(*receiver, 0, expected, packet);
    }
  }
}

// The 64-byte key is two keys. The first half encrypts the packet and yields the Poly1305 key, and
// the second half, from byte 32 on, encrypts the length alone.
TEST(ChachaPoly, MatchesTheConstructionBuiltFromTheLibrarysPrimitives) {
  const Data key = Noise(64);
  const auto sender = KeyedCipher(kChacha, key), receiver = KeyedCipher(kChacha, key);
  for (const auto& [sequence, size] :
       {std::pair{0u, 8u}, {0x01020304u, 32'776u}, {0xFFFFFFFFu, 1024u}}) {
    // The library takes a 16-byte IV: a little-endian block counter of eight bytes, then the
    // nonce. The nonce is the sequence number as eight big-endian bytes, so 0x01020304 ends it
    // with 01 02 03 04.
    const Data blockZero = Data(12) + BigEndian(sequence);
    const Data blockOne = Data{1} + Data(11) + BigEndian(sequence);
    const Data packet = Noise(size);
    const Data ciphertext = LibraryStream(EVP_chacha20(), &key[32], blockZero, BigEndian(size)) +
                            LibraryStream(EVP_chacha20(), &key[0], blockOne, packet);
    // Block zero under the packet's key is spent on this one-time key, which is why the packet
    // itself starts at block one.
    const Data oneTimeKey = LibraryStream(EVP_chacha20(), &key[0], blockZero, Data(32));
    // The tag covers the encrypted bytes, the length among them, not the plain ones.
    const Data expected = ciphertext + LibraryPoly1305(oneTimeKey, ciphertext);

    EXPECT_EQ(Seal(*sender, sequence, packet), expected) << size;
    ExpectOpens(*receiver, sequence, expected, packet);
  }
}

TEST(Aead, RejectsEveryDamagedByteAndAPacketOutOfTurn) {
  for (const std::string_view name : kAeadCiphers) {
    SCOPED_TRACE(name);
    const auto sender = KeyedCipher(name);
    const Data first = Seal(*sender, 0, Noise(32));
    // The first forgery is a genuine packet, but the sender's second one. A receiver that waits
    // for the first must refuse it.
    std::vector<Data> forgeries = {Seal(*sender, 1, Noise(32))};
    // Adds a copy of the first packet and flips one bit in it. With 4 + 32 + 16 = 52 bytes, each
    // byte of the length, the packet and the tag is damaged once.
    for (size_t i = 0; i < first.size(); ++i) forgeries.emplace_back(first)[i] ^= 0x10;

    for (const Data& forgery : forgeries) {
      Data output(36);
      // Each forgery meets a new receiver, so an earlier refusal cannot be the reason for this
      // one. The length is passed as 32 even where its own bytes are damaged, so the tag has to
      // catch that.
      EXPECT_FALSE(KeyedCipher(name)->Decrypt(0, output.data(), forgery.data(), 32));
      // ChaCha20 must leave the output untouched when the tag is wrong, so it has to check before
      // it writes. The GCM ciphers are not held to this.
      EXPECT_TRUE(name != kChacha || output == Data(36));
    }
    EXPECT_EQ(KeyedCipher(name)->DecryptLength(0, first.data(), 3), 0u);
  }
}

// The texts of the longer vectors of RFC 8439 appendix A.
constexpr std::string_view kContribution =
    "Any submission to the IETF intended by the Contributor for publication as all or part of an "
    "IETF Internet-Draft or RFC and any statement made within the context of an IETF activity is "
    "considered an \"IETF Contribution\". Such statements include oral statements in IETF "
    "sessions, as well as written and electronic communications made at any time or place, which "
    "are addressed to";
constexpr std::string_view kJabberwocky =
    "'Twas brillig, and the slithy toves\nDid gyre and gimble in the wabe:\nAll mimsy were the "
    "borogoves,\nAnd the mome raths outgrabe.";
constexpr std::string_view kJabberwockyKey =
    "1c9240a5eb55d38af333888604f6b5f0473917c1402b80099dca5cbc207075c0";

// RFC 8439 section 2.3.2, whose first nonce word is the high half of our counter; 2.4.2, whose 114
// bytes end in a partial block; A.2, of six blocks, and of a counter that is not small. Each is
// shorter than a batch of the wider kernels, so each is run with its first block in every lane of
// a batch of each width in turn, the lanes before it filled with the blocks of lower counters.
TEST(Chacha20, GivesThePublishedKeystreamsInEveryLaneOfEachWidth) {
  const Data counting = FromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
  const std::string_view sunscreen =
      "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the future, "
      "sunscreen would be it.";
  // The nonce has eight bytes here and the counter 64 bits. The published nonce starts with 00 00
  // 00 09, which read as a little-endian word is 0x09000000, the high half of the first counter.
  // Zeros as input make the answer the keystream itself.
  const struct {
    Data key, nonce;
    uint64_t counter;
    Data input;
    std::string_view answer;
  } cases[] = {
      {counting, FromHex("0000004a00000000"), 0x09000000'00000001, Data(32),
       "10f1e7e4d13b5915500fdd1fa32071c4c7d1f4c733c068030422aa9ac3d46c4e"},
      {counting, FromHex("0000004a00000000"), 0x00000000'00000001, ToData(AsBytes(sunscreen)),
       "6e2e359a2568f98041ba0728dd0d6981e97e7aec1d4360c20a27afccfd9fae0bf91b65c5524733ab8f593dab"
       "cd62b3571639d624e65152ab8f530c359f0861d807ca0dbf500d6a6156a38e088a22b65e52bc514d16ccf806"
       "818ce91ab77937365af90bbf74a35be6b40b8eedf2785e42874d"},
      {Data(31) + Data{1}, FromHex("0000000000000002"), 1, ToData(AsBytes(kContribution)),
       "a3fbf07df3fa2fde4f376ca23e82737041605d9f4f4f57bd8cff2c1d4b7955ec2a97948bd3722915c8f3d337f7"
       "d370050e9e96d647b7c39f56e031ca5eb6250d4042e02785ececfa4b4bb5e8ead0440e20b6e8db09d881a7c613"
       "2f420e52795042bdfa7773d8a9051447b3291ce1411c680465552aa6c405b7764d5e87bea85ad00f8449ed8f72"
       "d0d662ab052691ca66424bc86d2df80ea41f43abf937d3259dc4b2d0dfb48a6c9139ddd7f76966e928e635553b"
       "a76c5c879d7b35d49eb2e62b0871cdac638939e25e8a1e0ef9d5280fa8ca328b351c3c765989cbcf3daa8b6ccc"
       "3aaf9f3979c92b3720fc88dc95ed84a1be059c6499b9fda236e7e818b04b0bc39c1e876b193bfe5569753f8812"
       "8cc08aaa9b63d1a16f80ef2554d7189c411f5869ca52c5b83fa36ff216b9c1d30062bebcfd2dc5bce0911934fd"
       "a79a86f6e698ced759c3ff9b6477338f3da4f9cd8514ea9982ccafb341b2384dd902f3d1ab7ac61dd29c6f21ba"
       "5b862f3730e37cfdc4fd806c22f221"},
      {FromHex(kJabberwockyKey), FromHex("0000000000000002"), 42, ToData(AsBytes(kJabberwocky)),
       "62e6347f95ed87a45ffae7426f27a1df5fb69110044c0d73118effa95b01e5cf166d3df2d721caf9b21e5fb14c"
       "616871fd84c54f9d65b283196c7fe4f60553ebf39c6402c42234e32a356b3e764312a61a5532055716ead69625"
       "68f87d3f3f7704c6a8d1bcd1bf4d50d6154b6da731b187b58dfd728afa36757a797ac188d1"},
      {Data(16), Data(8), 0, Data(32),
       "89670952608364fd00b2f90936f031c8e756e15dba04b8493d00429259b20f46"},
  };
  for (const VectorCode code : VectorWidths()) {
    // A batch holds one 64-byte block in each 32-bit lane of its vectors.
    const size_t lanes = size_t(code.width) / sizeof(uint32_t);
    for (const auto& [key, nonce, counter, input, answer] : cases) {
      for (size_t lane = 0; lane < lanes; ++lane) {
        ChachaState state;
        ChachaKeySetup(state, key.data(), static_cast<uint32_t>(key.size() * 8));
        // Starts lower by the lane number so that the wanted block falls into that lane: for
        // counter 42 and lane 3 the batch starts at 39. With counter 0 the subtraction wraps to
        // the top of the 64-bit range, and the batch has to count through zero.
        ChachaIvSetup(state, nonce.data(), counter - lane);
        const size_t before = 64 * lane;
        Data stream = Data(before) + input;
        // Fills up to one whole batch, so that the kernel of this width has enough to work on.
        // With 16 lanes, 32 bytes in lane 0 grow to 1024.
        stream.resize(std::max(stream.size(), 64 * lanes));
        ChachaEncryptBytes(state, stream.data(), stream.data(), stream.size(), code);
        EXPECT_EQ(Data(stream.begin() + before, stream.begin() + before + input.size()),
                  FromHex(answer))
            << code << ", lane " << lane << ", counter " << counter;
      }
    }
  }
}

// The counter carries into its high word inside the first batch of every width.
TEST(Chacha20, MatchesTheLibraryAtEveryWidthAndGoesOnWithTheNextWholeBlock) {
  const Data key = Noise(32), nonce = Noise(8);
  // The same counter as the 0x7'FFFFFFFD below, written in little-endian bytes. Its low word runs
  // over after three blocks, so the fourth has 8 in the high word.
  const Data iv = FromHex("fdffffff07000000") + nonce;
  for (const VectorCode code : VectorWidths()) {
    // Tries each length up to 130, past two whole blocks, then goes on in steps of 31 so that the
    // longer lengths end at varied places in a block.
    for (size_t length = 0; length < 3200; length += length < 130 ? 1 : 31) {
      ChachaState state;
      ChachaKeySetup(state, key.data(), 256);
      ChachaIvSetup(state, nonce.data(), 0x7'FFFFFFFD);
      Data first = Noise(length), second = Noise(1024);
      // The bytes missing to the next whole block. Unsigned negation wraps, and 64 divides the
      // range, so 70 gives 58 and 64 gives 0.
      const size_t gap = -length % 64;
      // The library gets zeros in the gap and its output there is cut out again. This models the
      // rule that a call drops the unused rest of its last block and the next call starts on a
      // fresh one.
      Data expected = LibraryStream(EVP_chacha20(), key.data(), iv, first + Data(gap) + second);
      expected.erase(expected.begin() + length, expected.begin() + length + gap);

      ChachaEncryptBytes(state, first.data(), first.data(), first.size(), code);
      ChachaEncryptBytes(state, second.data(), second.data(), second.size(), code);
      ASSERT_EQ(first + second, expected) << length << " bytes, " << code;
    }
  }
}

// RFC 8439 section 2.5.2, then the vectors of its appendix A.3: the two long ones, and those that
// end next to the prime. A batch holds one 16-byte block in each 64-bit lane of its vectors. The
// 375 bytes make two batches or more at every width, the 127 bytes batches of the two narrower
// widths only, and the others, shorter, a batch of the narrowest width at most.
TEST(Poly1305, GivesThePublishedTagsAtEachWidth) {
  const auto block = [](uint8_t first, uint8_t rest) { return Data{first} + Data(15, rest); };
  const Data zeros = block(0, 0), ones = block(0xFF, 0xFF);
  const std::string_view forum = "Cryptographic Forum Research Group";
  // A key is r followed by s, both little-endian. In the first short case r is 2, and the block of
  // ones with its added high bit is 2^129 - 1. The product 2^130 - 2 leaves 3 modulo 2^130 - 5,
  // and s adds nothing, so the tag is 3.
  const struct {
    Data key, message, tag;
  } cases[] = {
      {FromHex("85d6be7857556d337f4452fe42d506a80103808afb0db2fd4abff6af4149f51b"),
       ToData(AsBytes(forum)), FromHex("a8061dc1305136c6c22b8baf0c0127a9")},
      {FromHex("36e5f6b5c5e06070f0efca96227a863e") + Data(16), ToData(AsBytes(kContribution)),
       FromHex("f3477e7cd95417af89a6b8794c310cf0")},
      {FromHex(kJabberwockyKey), ToData(AsBytes(kJabberwocky)),
       FromHex("4541669a7eaaee61e708dc7cbcc5eb62")},
      {block(2, 0) + zeros, ones, block(3, 0)},
      {block(2, 0) + ones, block(2, 0), block(3, 0)},
      {block(1, 0) + zeros, ones + block(0xF0, 0xFF) + block(0x11, 0), block(5, 0)},
      {block(1, 0) + zeros, ones + block(0xFB, 0xFE) + block(1, 1), zeros},
      {block(2, 0) + zeros, block(0xFD, 0xFF), block(0xFA, 0xFF)},
  };
  for (const VectorCode code : VectorWidths()) {
    for (const auto& [key, message, tag] : cases) {
      EXPECT_EQ(OwnPoly1305(key, message, code), tag) << code << ", " << message.size() << " bytes";
    }
  }
}

// All-ones input drives the limbs to their largest values.
TEST(Poly1305, MatchesTheLibraryAtEveryWidth) {
  // Takes each length up to 520, then steps of 4093, which is 13 more than a multiple of 16, so
  // the long messages end at different places in a block.
  for (size_t length = 0; length < 34'000; length += length < 520 ? 1 : 4093) {
    // Besides noise there is a key of ones, which clamping turns into the largest r possible, and
    // one with r = 1 and s = 0, under which the tag is just the reduced sum of the blocks.
    for (const Data& key : {Noise(32, length), Data(32, 0xFF), Data{1} + Data(31)}) {
      for (const Data& message : {Noise(length), Data(length, 0xFF)}) {
        const Data expected = LibraryPoly1305(key, message);
        for (const VectorCode code : VectorWidths()) {
          ASSERT_EQ(OwnPoly1305(key, message, code), expected) << length << " bytes, " << code;
        }
      }
    }
  }
}

}  // namespace
}  // namespace kestorin
